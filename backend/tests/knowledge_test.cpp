// Knowledge documents: text out of each format, passages ranked by BM25, and datasets and
// documents kept apart by organisation.
#include "knowledge/knowledge.hpp"
#include "fixture.hpp"
#include "knowledge/extract.hpp"
#include "knowledge_fixtures.hpp"
#include "sources/table.hpp"

namespace velmora::testing {
namespace {

// Turns every 3 bytes into 4 characters and pads a short tail with "=". For example "x" is 0x78,
// shifted to 0x780000: its top six bits are 30, which picks "e", the next six are 0, which picks
// "A", and the result is "eA==", the value OrganisationsStayApart writes out by hand.
std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Comparing i + 2 with the size, rather than i with size() - 2, keeps the unsigned arithmetic
  // from wrapping on inputs shorter than two bytes. Empty input skips all three branches and gives
  // an empty string.
  for (; i + 2 < bytes.size(); i += 3) {
    // Plain char may be signed, so without the casts a byte such as 0x89 would widen to a negative
    // number, set the high bits of n and push k[n >> 18] outside the alphabet.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  // The loop leaves i at the first unencoded byte, so the distance to the end is 0, 1 or 2. One
  // byte fills two characters and needs two pads; two bytes fill three and need one.
  if (i + 1 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

TEST(KnowledgeExtraction, EachFormat) {
  struct Case {
    std::string name, mime, bytes, expected;
    // Counted over the whole extracted text, so it catches lost or surplus text that the substring
    // check on expected would let through.
    std::size_t words;
  };
  // The counts show what extraction adds or drops. In notes.md the "#" is no word, leaving 1 + 7 =
  // 8. In prices.csv each row repeats the column names, "product: Trail Tent; price: 199", so two
  // rows of 5 words give 10. The docx has an empty MIME type, so its format has to come from the
  // name or the bytes.
  const std::vector<Case> cases = {
      {"notes.md", "text/markdown", "# Returns\n\nCustomers may return tents within 30 days.\n", "return tents within 30 days",
       8},
      {"prices.csv", "text/csv", "product,price\nTrail Tent,199\nCamp Stove,49\n", "product: Trail Tent; price: 199", 10},
      {"policy.pdf", "application/pdf", make_pdf({"Refunds are paid within 14 days.", "Shipping is free over 80 euros."}),
       "Refunds are paid within 14 days.", 12},
      {"handbook.docx", "", make_docx({"Warehouse opens at 7am.", "Night shift ends at 3am."}), "Warehouse opens at 7am.", 9},
  };
  for (const auto& c : cases) {
    auto e = knowledge::extract_text(c.name, c.mime, c.bytes);
    ASSERT_TRUE(e.ok) << c.name << ": " << e.error;
    EXPECT_NE(e.text.find(c.expected), std::string::npos) << c.name << " gave: " << e.text;
    EXPECT_EQ(knowledge::count_words(e.text), c.words) << c.name << " gave: " << e.text;
  }
  // Unreadable input says why instead of indexing nothing.
  EXPECT_FALSE(knowledge::extract_text("logo.png", "image/png", "\x89PNG").ok);
  // These two start with the marks of a real PDF and a real zip, so looking at the first bytes is
  // not enough to accept them.
  EXPECT_FALSE(knowledge::extract_text("broken.pdf", "", "%PDF-1.4 not really").ok);
  EXPECT_FALSE(knowledge::extract_text("broken.docx", "", "PK not a zip").ok);
  // 0xE9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, and here nothing follows
  // it.
  EXPECT_FALSE(knowledge::extract_text("latin1.txt", "", "caf\xe9").ok);
}

TEST(KnowledgePassages, SplitAndQuery) {
  std::string long_text;
  // Each sentence is 6 words by count, so the text holds 300, and with the 3 words before it a
  // limit of 40 needs at least 8 passages. The check for more than 5 leaves the splitter some
  // freedom.
  for (int i = 0; i < 50; ++i) long_text += "Sentence number " + std::to_string(i) + " has five words. ";
  auto passages = knowledge::split_passages("Title\n\nShort line.\n\n" + long_text, 40);
  ASSERT_GT(passages.size(), 5u);
  for (const auto& p : passages) EXPECT_LE(knowledge::count_words(p), 40u) << p;
  // rfind with position 0 is a prefix test. The heading and the short paragraph share the first
  // passage, and the blank line between them has become a single newline.
  EXPECT_EQ(passages[0].rfind("Title\nShort line.", 0), 0u) << passages[0];
  // Only words survive into the query, each quoted, so FTS5 syntax in a question is inert.
  EXPECT_EQ(knowledge::match_query("What's the \"refund\" policy OR NEAR(x*)?"),
            "\"s\" OR \"refund\" OR \"policy\" OR \"near\" OR \"x\"");
  // When every word is one the query leaves out, the result is an empty string, not an empty pair
  // of quotes.
  EXPECT_EQ(knowledge::match_query("what is the"), "");
}

class Knowledge : public BackendTest {
 protected:
  // The lease is local to this function, so its scope ends before the caller sends the request
  // that carries the result.
  std::string dataset_of(const TestUser& u) {
    auto conn = app().db.lease();
    return knowledge::first_dataset(*conn, u.id);
  }
  httplib::Result call(const TestUser& u, json request) { return post("/api/agent/knowledge", request, jwt_headers(u)); }
  // The MIME type is deliberately uninformative, so the server has to tell the format from the
  // file name or the bytes. The body comes back for refusals too, which lets a caller pass 400 and
  // read the error.
  json upload(const TestUser& u, const std::string& name, const std::string& bytes, int status = 200) {
    auto r = call(u, {{"action", "uploadDocument"},
                      {"datasetId", dataset_of(u)},
                      {"fileName", name},
                      {"mimeType", "application/octet-stream"},
                      {"base64", base64(bytes)}});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns json.
    EXPECT_EQ(r->status, status) << r->body;
    return body(r);
  }
  // Goes straight to the library with an organisation id, without HTTP or a signed-in user, so the
  // id alone decides what can be found.
  std::vector<knowledge::Passage> search(const std::string& org, const std::string& q) {
    auto conn = app().db.lease();
    return knowledge::search(*conn, org, q);
  }
};

TEST_F(Knowledge, EveryAccountHasAKnowledgeBase) {
  auto u = signup("ann@example.com");
  auto conn = app().db.lease();
  // Nothing but sign-up has happened: no organisation and no upload, yet the settings document
  // must already name a dataset.
  auto row = conn->one(
      "SELECT json_extract(data, '$.datasetId') FROM documents WHERE collection = 'llm_user_settings'"
      " AND user_id = ?",
      {u.id});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0).size(), 20u);
}

TEST_F(Knowledge, UploadListRankDelete) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  auto pdf = upload(u, "refunds.pdf",
                    make_pdf({"Refunds are paid to the original card within 14 days.", "Store credit never expires."}));
  EXPECT_EQ(pdf["document"]["indexing_status"], "indexed");
  // 10 words in the first sentence and 4 in the second.
  EXPECT_EQ(pdf["document"]["word_count"], 14);
  upload(u, "shipping.md", "# Shipping\n\nOrders ship within 2 days. Refunds for damaged parcels go through the courier.\n");
  upload(u, "staff.docx", make_docx({"The warehouse team starts at 7am.", "Holidays are booked two weeks ahead."}));

  // The passage that answers ranks first, though another document also says "refunds".
  auto hits = search(org, "How many days until refunds are paid to the card?");
  // Two hits are needed for the ranking to mean anything: shipping.md also mentions refunds, so
  // the first place has to be earned.
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits[0].document_name, "refunds.pdf");
  EXPECT_NE(hits[0].text.find("14 days"), std::string::npos);
  EXPECT_EQ(search(org, "When does the warehouse team start?")[0].document_name, "staff.docx");

  auto list = body(call(u, {{"action", "listDocuments"}, {"datasetId", dataset_of(u)}, {"maxDocuments", 100}}));
  ASSERT_EQ(list["data"].size(), 3u);
  EXPECT_EQ(list["data"][0]["name"], "staff.docx");  // newest first

  auto unreadable = upload(u, "logo.png", "\x89PNG\r\n", 400);
  EXPECT_NE(unreadable["error"].get<std::string>().find("cannot read .png"), std::string::npos);

  // The same id names the document in the API and its entry under the knowledge directory, so one
  // value checks both.
  std::string id = pdf["document"]["id"];
  ASSERT_EQ(call(u, {{"action", "deleteDocument"}, {"datasetId", dataset_of(u)}, {"documentId", id}})->status, 200);
  // A delete has to clear three places: the stored file, the searchable passages and the document
  // record. The last shows in the repeated delete, which answers 404 instead of succeeding again.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "knowledge" / id));
  for (const auto& h : search(org, "refunds paid card")) EXPECT_NE(h.document_name, "refunds.pdf");
  EXPECT_EQ(call(u, {{"action", "deleteDocument"}, {"datasetId", dataset_of(u)}, {"documentId", id}})->status, 404);
}

TEST_F(Knowledge, OrganisationsStayApart) {
  auto ann = signup("ann@example.com");
  auto acme = onboard(ann, "Acme");
  auto bob = signup("bob@example.com");
  auto bobco = onboard(bob, "Bobco");
  upload(ann, "secret.md", "The Falcon project launches in October.\n");
  // The same question is put to both organisations, so the id is the only difference between one
  // hit and none.
  EXPECT_EQ(search(acme, "Falcon project launch").size(), 1u);
  EXPECT_TRUE(search(bobco, "Falcon project launch").empty());
  // Ann's dataset is not Bob's to list or write to.
  for (const std::string action : {"listDocuments", "uploadDocument"})
    EXPECT_EQ(call(bob, {{"action", action}, {"datasetId", dataset_of(ann)}, {"fileName", "x.md"}, {"base64", "eA=="}})->status,
              404)
        << action;
  // Sign-up alone gives this user a dataset, so the 403 is about the missing organisation.
  // Somebody else's dataset answers 404 instead.
  auto loner = signup("cy@example.com");  // no organisation yet
  EXPECT_EQ(call(loner, {{"action", "listDocuments"}, {"datasetId", dataset_of(loner)}})->status, 403);
}

}  // namespace
}  // namespace velmora::testing
