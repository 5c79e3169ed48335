// Search over the caller's own records: the query as plain words, ranking and snippets, who
// sees what, and an index that follows every change of the records.
#include <map>
#include <set>

#include "api/chat_store.hpp"
#include "fixture.hpp"
#include "knowledge/knowledge.hpp"
#include "reports/store.hpp"
#include "search/index.hpp"
#include "search/query.hpp"
#include "search/search.hpp"

namespace velmora::testing {
namespace {

// Each word is put in double quotes, which makes the full-text engine read it as text and not as
// an operator, and words side by side must all match. A closed pair of quotes stays one phrase; an
// unclosed quote is dropped and its words stand alone. Input without a single word gives an empty
// expression.
TEST(SearchQuery, TheUsersWordsBecomeQuotedTerms) {
  // The star marks a prefix and goes on the last word when the text ends right in it, as it may
  // still be being typed: "revenue" gets it, "revenue " with a space does not. Nor does a word
  // followed by a sign, as in "reven*", or a single character such as "r".
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"revenue", "\"revenue\"*"},
      {"revenue ", "\"revenue\""},
      {"net revenue by region", "\"net\" \"revenue\" \"by\" \"region\"*"},
      {"\"net revenue\" north", "\"net revenue\" \"north\"*"},
      {"\"net revenue\"", "\"net revenue\""},
      {"\"lone quote", "\"lone\" \"quote\"*"},
      {"a \"b c\" \"dd", "\"a\" \"b c\" \"dd\"*"},
      {"\"", ""},
      {"***", ""},
      {"", ""},
      {"reven*", "\"reven\""},
      {"north NEAR south", "\"north\" \"NEAR\" \"south\"*"},
      {"NEAR(a b, 2)", "\"NEAR\" \"a\" \"b\" \"2\""},
      {"sales AND NOT -returns OR x", "\"sales\" \"AND\" \"NOT\" \"returns\" \"OR\" \"x\""},
      {"title:secret", "\"title\" \"secret\"*"},
      {"{body} ^start + (x)", "\"body\" \"start\" \"x\""},
      {"Zürich café", "\"Zürich\" \"café\"*"},
      {"q3—q4 “growth”", "\"q3\" \"q4\" \"growth\""},
      {"r", "\"r\""},
  };
  // The typed text is printed on failure, as the loop gives no other sign of which case it was.
  for (const auto& c : cases) EXPECT_EQ(search::match_expression(c.typed), c.expected) << c.typed;
}

// Two people, each with an organisation of their own, so that a test can put the same words on
// both sides and see whose records come back.
class Search : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    ann_ = signup("ann@example.com");
    ann_org_ = onboard(ann_, "Acme");
    bob_ = signup("bob@example.com");
    bob_org_ = onboard(bob_, "Bobco");
  }

  // Stores a conversation through the chat store's own call, so the index is filled the way it is
  // in use, and returns its id. Passing an existing id adds to that conversation instead of
  // starting one.
  std::string talk(const TestUser& u, const std::string& org, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& exchanges, std::string id = "") {
    auto conn = app().db.lease();
    bool is_new = id.empty();
    if (is_new) id = "c" + std::to_string(++conversations_);
    for (const auto& [q, a] : exchanges) {
      api::chat::record_exchange(*conn, {id, u.id, org, name, "chat", "", ""}, is_new, {q, a});
      // Only the first exchange of a fresh conversation creates it; the rest are added to it.
      is_new = false;
    }
    return id;
  }

  // The words are encoded for the address, so quotes, control bytes and broken text arrive as
  // typed. The extra part is added as it stands and has to begin with an ampersand. Tests of
  // refusals pass the status they expect.
  json search(const TestUser& u, const std::string& q, const std::string& extra = "", int status = 200) {
    auto r = get("/api/search?q=" + httplib::detail::encode_query_param(q) + extra, jwt_headers(u));
    EXPECT_TRUE(r);
    // EXPECT does not stop the function, so without this return the next line would read a missing
    // answer.
    if (!r) return json();
    EXPECT_EQ(r->status, status) << q << ": " << r->body;
    return body(r);
  }

  // Gives the hits as "kind:id" in the order they were ranked.
  std::vector<std::string> ids(const TestUser& u, const std::string& q, const std::string& extra = "") {
    std::vector<std::string> out;
    // Kept in a variable because a loop over a member of the returned temporary would, before
    // C++23, run on after that temporary is gone.
    json found = search(u, q, extra);
    for (const auto& h : found["hits"]) out.push_back(h["kind"].get<std::string>() + ":" + h["id"].get<std::string>());
    return out;
  }

  // The snippet comes as pieces of text, each flagged as matching or not. Joining them with
  // brackets round the matches checks the text and the marks in one comparison.
  static std::string marked(const json& hit) {
    std::string out;
    for (const auto& p : hit["snippet"])
      out += p["mark"].get<bool>() ? "[" + p["text"].get<std::string>() + "]" : p["text"].get<std::string>();
    return out;
  }

  TestUser ann_, bob_;
  std::string ann_org_, bob_org_;
  int conversations_ = 0;
};

using Ids = std::vector<std::string>;

TEST_F(Search, RanksTheBestMatchFirstAndMarksTheWordsInTheSnippet) {
  std::string weak = talk(ann_, ann_org_, "Weekly numbers",
                          {{"How did we do?", "Sales were flat; the warehouse moved stock between regions all month long."}});
  // Here the word is in the title, the question and the answer, while the other conversation has
  // it once in a longer answer. That makes four hits, with the single mention last.
  std::string strong = talk(ann_, ann_org_, "Warehouse costs", {{"Warehouse rent?", "The warehouse costs rose."}});
  json r = search(ann_, "warehouse ");
  ASSERT_GE(r["hits"].size(), 3u) << r.dump();
  // The title weighs most, then the message that says little else.
  EXPECT_EQ(r["hits"][0]["kind"], "conversation");
  EXPECT_EQ(r["hits"][0]["id"], strong);
  EXPECT_EQ(marked(r["hits"][0]), "[Warehouse] costs");
  std::vector<std::string> order;
  for (const auto& h : r["hits"]) order.push_back(h["id"]);
  EXPECT_EQ(order.back(), weak);

  // Picks out the hit of the weak conversation; its title and question lack the word, so this can
  // only be the answer.
  json answer;
  for (const auto& h : r["hits"])
    if (h["id"] == weak) answer = h;
  EXPECT_EQ(answer["kind"], "message");
  EXPECT_EQ(answer["title"], "Weekly numbers");
  EXPECT_EQ(marked(answer), "Sales were flat; the [warehouse] moved stock between regions all month long.");
  EXPECT_EQ(answer["open"]["conversationId"], weak);
  EXPECT_EQ(answer["open"]["role"], "assistant");
  // Messages are counted across both roles from 0, so the question is 0 and its answer 1.
  EXPECT_EQ(answer["open"]["messageIndex"], 1);
}

// The ranking is handed how many rows hold each phrase instead of walking them all: while they
// are few the scores are bm25's own (words, accents, a word the tokenizer drops), and a phrase
// or a prefix alone comes in bm25's order.
TEST_F(Search, RanksAsBm25DoesWithTheCountsHandedIn) {
  talk(ann_, ann_org_, "Revenue review",
       {{"Revenue by region?", "North revenue rose, west sales fell."},
        {"And margins?", "Margins in the west fell with sales; revenue held."},
        {"Sales sales sales?", "West sales, west revenue, west margins in Zürich."}});
  talk(ann_, ann_org_, "West coast", {{"How is the west?", "Sales in the west held; revenue rose in Zürich and Malmö."}});
  talk(bob_, bob_org_, "Bob's west", {{"West sales?", "West sales rose; revenue rose; sales everywhere rose."}});
  // Rows without the words, so that each weighs by how rare it is (a word in half the rows has
  // no weight at all).
  std::vector<std::pair<std::string, std::string>> filler(12, {"Stock levels?", "Stock is steady."});
  talk(bob_, bob_org_, "Stock", filler);
  auto conn = app().db.lease();
  // The yardstick, asked straight from SQLite. Its bm25() gives lower numbers to better matches,
  // so the sign is turned; 4.0 and 1.0 are the weights of title and body. The owner narrows the
  // rows returned but not the statistics, which cover Bob's rows too.
  auto bm25 = [&](const std::string& q) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& r : conn->all("SELECT d.kind || ':' || d.ref || ':' || d.sub, -bm25(search_text, 4.0, 1.0) AS s"
                                   " FROM search_text JOIN search_docs d ON d.id = search_text.rowid"
                                   " WHERE search_text MATCH ? AND d.owner = ? ORDER BY s DESC",
                                   {search::match_expression(q), "user:" + ann_.id}))
      out.emplace_back(r.text(0), r.real(1));
    return out;
  };
  struct Case {
    std::string typed;
    bool same_scores;  // else the same order
  } cases[] = {{"west ", true},          {"sales west ", true}, {"west sales revenue ", true}, {"zürich west ", true},
               {"revenue malmö ", true}, {"😀 west ", true},     {"\"west sales\"", false},     {"marg", false}};
  for (const auto& c : cases) {
    auto expected = bm25(c.typed);
    json hits = search::find(*conn, ann_.id, {c.typed, {}, 20});
    ASSERT_EQ(hits.size(), expected.size()) << c.typed;
    ASSERT_FALSE(expected.empty()) << c.typed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const json& h = hits[i];
      // Rows other than messages have "0" as their sub key, so the name built here equals the one
      // the SQL puts together.
      std::string sub = h["kind"] == "message" ? h["open"]["messageId"].get<std::string>() : "0";
      EXPECT_EQ(h["kind"].get<std::string>() + ":" + h["id"].get<std::string>() + ":" + sub, expected[i].first) << c.typed;
      // The tolerance is relative to the score, leaving room for rounding alone.
      if (c.same_scores) EXPECT_NEAR(h["score"].get<double>(), expected[i].second, 1e-9 * expected[i].second) << c.typed;
    }
  }
}

// A word in more rows than are counted has its count worked out from the rows it fills, and it
// still weighs less than a rare one: the answer with the rare word twice comes first.
TEST_F(Search, AWordInThousandsOfRowsStillWeighsLessThanARareOne) {
  // The two answers mirror each other: three times the common word and once the rare one here,
  // once and twice in the next. Which comes first depends on the weight each word gets.
  std::string few = talk(ann_, ann_org_, "A", {{"", "Common common common okapi."}});
  std::string more = talk(ann_, ann_org_, "B", {{"", "Common okapi okapi."}});
  auto conn = app().db.lease();
  // Adds 6500 rows for Bob straight to the index table. The remainder of i by 5 is 0 or 1 for two
  // rows in five, so 2600 of them hold the common word.
  conn->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6500)"
      " INSERT INTO search_docs (kind, ref, owner, title, body)"
      " SELECT 'message', 'x', 'user:' || ?, '', CASE WHEN i % 5 < 2 THEN 'common filler' ELSE 'filler' END FROM n",
      {bob_.id});
  std::vector<std::string> order;
  for (const auto& h : search::find(*conn, ann_.id, {"common okapi ", {}, 20})) order.push_back(h["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{more, few}));

  // Alone, its count comes from how densely it fills the newest rows: close to bm25's score.
  json alone = search::find(*conn, ann_.id, {"common ", {}, 20});
  // Bob's thousands of rows influence the weight but must not appear among Ann's hits.
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[0]["id"], few);
  auto bm25 = conn->one(
      "SELECT -bm25(search_text, 4.0, 1.0) AS s FROM search_text JOIN search_docs d ON d.id = search_text.rowid"
      " WHERE search_text MATCH '\"common\"' AND d.owner = ? ORDER BY s DESC LIMIT 1",
      {"user:" + ann_.id});
  // The count is an estimate here, so the score may be off by a tenth, unlike the near-exact match
  // asked for when the words are few.
  EXPECT_NEAR(alone[0]["score"].get<double>(), bm25->real(0), 0.1 * bm25->real(0));
}

TEST_F(Search, TheSnippetIsTextWhateverTheMessageHolds) {
  talk(ann_, ann_org_, "Markup", {{"Show <b>bold</b> and <script>alert(1)</script> please", "Done."}});
  json hit = search(ann_, "script")["hits"][0];
  // The angle brackets are the message's own characters and come back unchanged; the square ones
  // are added by marked(). The word is marked in both the opening and the closing tag.
  EXPECT_EQ(marked(hit), "Show <b>bold</b> and <[script]>alert(1)</[script]> please");
}

TEST_F(Search, FindsPhrasesPrefixesAndWordsWithoutTheirAccents) {
  talk(ann_, ann_org_, "One", {{"What is the net revenue?", "Net revenue in Zürich was 1,200."}});
  talk(ann_, ann_org_, "Two", {{"Revenue, net of returns?", "Returns were low at the Café Crème."}});
  // Counts messages alone, so that a matching title cannot change the numbers.
  auto messages = [&](const std::string& q) { return search(ann_, q, "&kinds=message")["hits"].size(); };
  EXPECT_EQ(messages("\"net revenue\""), 2u);  // the question and the answer of One
  // Without quotes the words may stand apart and in either order, so "Revenue, net of returns?"
  // joins the two that hold the phrase.
  EXPECT_EQ(messages("net revenue "), 3u);
  EXPECT_EQ(messages("reven"), 3u);
  // Both words have to be in one message, the last as a prefix: "zur" reaches Zürich because
  // accents are ignored on both sides.
  EXPECT_EQ(messages("revenue zur"), 1u);
  EXPECT_EQ(messages("zurich "), 1u);
  EXPECT_EQ(messages("ZURICH "), 1u);
  EXPECT_EQ(messages("cafe creme"), 1u);
  EXPECT_EQ(messages("crème "), 1u);
}

TEST_F(Search, QueriesInFtsSyntaxAreOnlyWords) {
  talk(ann_, ann_org_, "Syntax", {{"NEAR the north AND south", "Title: OR NOT"}});
  // Operators, column filters, lone quotes, control bytes and broken UTF-8. Each has to be
  // answered with status 200, which search() checks, and a list of hits, even if it is empty.
  const char* hostile[] = {"\"",
                           "\"\"",
                           "\"\"\"",
                           "*",
                           "-",
                           "NEAR",
                           "NEAR(north",
                           "north NEAR/2 south",
                           "title:north",
                           "north OR",
                           "AND",
                           "NOT",
                           "^north",
                           "(",
                           ")",
                           "{title}: x",
                           "'; DROP TABLE search_docs; --",
                           "\\",
                           "\x01\x02\x03",
                           "\xff\xfe broken utf-8",
                           "north*south",
                           "+north -south"};
  for (const char* q : hostile) {
    json r = search(ann_, q);
    EXPECT_TRUE(r["hits"].is_array()) << q;
  }
  // Operators are plain words: these find the message holding them and nothing else.
  EXPECT_EQ(search(ann_, "north AND south ")["hits"].size(), 1u);
  EXPECT_EQ(search(ann_, "OR NOT ")["hits"].size(), 1u);
  // A minus sign does not exclude: both words are wanted, and the question holds both.
  EXPECT_EQ(search(ann_, "north -south")["hits"].size(), 1u);
  // If OR were an operator, "north" alone would be enough to match; as a word it has to be found
  // together with "west".
  EXPECT_TRUE(search(ann_, "north OR west ")["hits"].empty());
  EXPECT_EQ(search(ann_, "north")["hits"].size(), 1u) << "the index is still there";
}

// Fills both accounts with all five kinds of record about the same word, with Bob's name in his
// own, so a record of his among Ann's hits shows up in its text.
TEST_F(Search, AnswersTheCallersOwnRecordsOnly) {
  std::string mine = talk(ann_, ann_org_, "Pricing", {{"Our pricing?", "Pricing is fine."}});
  talk(bob_, bob_org_, "Pricing at Bobco", {{"Bob's pricing?", "Pricing is odd."}});
  {
    auto conn = app().db.lease();
    reports::save(*conn, ann_.id, ann_org_, "", {{"title", "Pricing report"}, {"summary", "Ann's pricing review"}});
    reports::save(*conn, bob_.id, bob_org_, "", {{"title", "Pricing report"}, {"summary", "Bob's pricing review"}});
    knowledge::add_document(*conn, app(),
                            {ann_org_, ann_.id, knowledge::first_dataset(*conn, ann_.id), "Pricing policy.md", "text/markdown",
                             "# Pricing\n\nPricing follows the list."});
    knowledge::add_document(
        *conn, app(),
        {bob_org_, bob_.id, knowledge::first_dataset(*conn, bob_.id), "Bob pricing.md", "text/markdown", "Pricing at Bobco."});
  }
  // These go through the admin command, after the block above has given its database connection
  // back.
  ASSERT_EQ(admin({"insight-add", ann_org_, "high", "Pricing changed in North"}), 0);
  ASSERT_EQ(admin({"insight-add", bob_org_, "high", "Pricing changed at Bobco"}), 0);

  json all = search(ann_, "pricing");
  std::map<std::string, int> kinds;
  for (const auto& h : all["hits"]) {
    ++kinds[h["kind"]];
    EXPECT_EQ(h.dump().find("Bob"), std::string::npos) << h.dump();
  }
  // The conversation counts once for its title and twice as messages, question and answer; the
  // other kinds give one hit each.
  EXPECT_EQ(kinds,
            (std::map<std::string, int>{{"conversation", 1}, {"message", 2}, {"report", 1}, {"document", 1}, {"insight", 1}}));
  for (const auto& h : all["hits"])
    if (h["kind"] == "document") {
      auto conn = app().db.lease();
      EXPECT_EQ(h["open"]["datasetId"], knowledge::first_dataset(*conn, ann_.id));
      EXPECT_EQ(h["open"]["documentId"], h["id"]);
    }
  auto two = ids(ann_, "pricing", "&kinds=conversation,report");
  // Sorted by name because the test makes no claim about which of the two kinds ranks higher.
  std::sort(two.begin(), two.end());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "conversation:" + mine);
  EXPECT_EQ(two[1].rfind("report:", 0), 0u);
  // Ann's report summary contains her name, so this query would find something if Bob could see
  // it.
  EXPECT_TRUE(ids(bob_, "ann").empty());
  // An unknown kind is refused with a code rather than ignored.
  EXPECT_EQ(search(ann_, "pricing", "&kinds=secrets", 400)["code"], "INVALID_KIND");
  EXPECT_EQ(search(ann_, "pricing", "&limit=2")["hits"].size(), 2u);
  auto unsigned_in = get("/api/search?q=pricing");
  EXPECT_EQ(unsigned_in->status, 401);
}

TEST_F(Search, FindsTheCallersOlderRecordsBehindManyNewerOnesOfOthers) {
  std::string mine = talk(ann_, ann_org_, "Freight", {{"Freight costs?", "Freight rose."}});
  // 520 exchanges make 1040 messages, all newer than Ann's. A search that took the newest matches
  // first and sorted out the owners afterwards could lose her three: the title, the question and
  // the answer.
  std::vector<std::pair<std::string, std::string>> many(520, {"Freight again?", "Freight fell."});
  talk(bob_, bob_org_, "Bob's freight", many);
  json hits = search(ann_, "freight ")["hits"];
  ASSERT_EQ(hits.size(), 3u) << hits.dump();
  for (const auto& h : hits) EXPECT_EQ(h["id"], mine);
  EXPECT_EQ(search(bob_, "freight ", "&limit=5")["hits"].size(), 5u);
}

TEST_F(Search, FollowsRenamesDeletionsAndRegeneratedAnswers) {
  std::string id = talk(ann_, ann_org_, "Old name", {{"First question", "An answer about turnips."}});
  auto renamed = post("/api/ai/chat/conversations/" + id + "/name", {{"name", "Parsnip plans"}}, jwt_headers(ann_));
  ASSERT_EQ(renamed->status, 200);
  EXPECT_TRUE(ids(ann_, "old name ").empty());
  EXPECT_EQ(ids(ann_, "parsnip"), Ids{"conversation:" + id});
  // The message itself did not change, but its hit has to show the conversation's new name.
  EXPECT_EQ(search(ann_, "turnips")["hits"][0]["title"], "Parsnip plans");

  // A regenerated answer replaces the old one in the index too.
  {
    auto conn = app().db.lease();
    // The last argument makes this replace the latest answer instead of adding an exchange; the
    // question stays the same.
    api::chat::record_exchange(*conn, {id, ann_.id, ann_org_, "Parsnip plans", "chat", "", ""}, false,
                               {"First question", "Now about beetroot."}, true);
  }
  EXPECT_TRUE(ids(ann_, "turnips").empty());
  EXPECT_EQ(ids(ann_, "beetroot"), Ids{"message:" + id});

  // Deleting the conversation has to take both its title and its messages out of the index, so
  // each is searched for.
  auto deleted = client()->Delete("/api/ai/chat/conversations/" + id, jwt_headers(ann_));
  ASSERT_EQ(deleted->status, 204);
  EXPECT_TRUE(ids(ann_, "beetroot").empty());
  EXPECT_TRUE(ids(ann_, "parsnip").empty());

  // Declared outside the block because the ids are needed after its connection has been given
  // back.
  std::string report, document;
  {
    auto conn = app().db.lease();
    report = reports::save(*conn, ann_.id, ann_org_, "", {{"title", "Radish report"}}).id;
    document = knowledge::add_document(
        *conn, app(),
        {ann_org_, ann_.id, knowledge::first_dataset(*conn, ann_.id), "Radish.txt", "text/plain", "Radish notes."})["id"];
  }
  EXPECT_EQ(ids(ann_, "radish").size(), 2u);
  // The report goes through the web interface and the document through the knowledge module; the
  // index has to follow both ways.
  auto gone = client()->Delete("/api/reports/" + report, jwt_headers(ann_));
  ASSERT_EQ(gone->status, 200);
  {
    auto conn = app().db.lease();
    ASSERT_TRUE(knowledge::delete_document(*conn, app(), ann_org_, knowledge::first_dataset(*conn, ann_.id), document));
  }
  EXPECT_TRUE(ids(ann_, "radish").empty());
}

// A turn indexes only what it changed; after a run of sends, regenerations and a rename the
// index holds each message and the title once, exactly as a rebuild makes them.
TEST_F(Search, ATurnIndexesWhatChangedAndTheIndexStaysAsTheRebuildMakesIt) {
  std::string id = talk(ann_, ann_org_, "Plans", {{"First?", "Swede one."}, {"Second?", "Swede two."}});
  auto conn = app().db.lease();
  api::chat::Conversation conv{id, ann_.id, ann_org_, "Plans", "chat", "", ""};
  // Regenerates the second answer twice, then adds a third exchange and renames the conversation,
  // so rows are replaced, added and retitled in one run.
  api::chat::record_exchange(*conn, conv, false, {"Second?", "Swede three."}, true);
  api::chat::record_exchange(*conn, conv, false, {"Second?", "Swede four."}, true);
  api::chat::record_exchange(*conn, conv, false, {"Third?", "Swede five."});
  ASSERT_EQ(api::chat::rename_conversation(*conn, ann_.id, id, "Swede plans"), true);
  // Reads the conversation's index rows as text in a fixed order. Row ids are left out, so the
  // comparison with the rebuild is about content alone.
  auto indexed = [&] {
    std::vector<std::string> out;
    for (const auto& r : conn->all("SELECT kind || ':' || sub || ':' || part || ':' || title || body FROM search_docs"
                                   " WHERE ref = ? ORDER BY kind, sub, part",
                                   {id}))
      out.push_back(r.text(0));
    return out;
  };
  auto now = indexed();
  // One title and three times two messages. Leftovers of the replaced answers, or a second copy of
  // the title, would raise the number.
  EXPECT_EQ(now.size(), 7u);  // the title and three exchanges' questions and answers
  search::rebuild(*conn);
  EXPECT_EQ(indexed(), now);
  std::set<std::string> answers;
  for (const auto& h : search::find(*conn, ann_.id, {"swede ", {"message"}, 20})) answers.insert(marked(h));
  // "Swede two" and "Swede three" were replaced and must be gone. Asking for messages alone keeps
  // the title, which also holds the word now, out of the set.
  EXPECT_EQ(answers, (std::set<std::string>{"[Swede] one.", "[Swede] four.", "[Swede] five."}));
}

TEST_F(Search, TheRebuildIndexesWhatWasStoredWithoutTheIndex) {
  std::string id = talk(ann_, ann_org_, "Kept", {{"Question one", "Answer one"}});
  {
    // Written the way older versions did, before the index existed.
    auto conn = app().db.lease();
    // Goes straight into the chat table, past record_exchange(), so nothing puts it in the index.
    // Its question is empty, which matters for the numbering checked below.
    conn->exec(
        "INSERT INTO chat_exchanges (conversation_id, query, answer, created_at) VALUES (?, '', 'Only an answer: kohlrabi', '')",
        {id});
    conn->exec(
        "INSERT INTO chat_exchanges (conversation_id, query, answer, created_at) VALUES (?, 'And kohlrabi again?', 'Yes.', '')",
        {id});
    // Removes the titles too, so the rebuild has to restore rows that were lost as well as add
    // ones that were never there.
    conn->exec("DELETE FROM search_docs WHERE kind = 'conversation'");
  }
  // Confirms that the rows really are missing first; otherwise the hits after the rebuild would
  // prove nothing.
  EXPECT_TRUE(ids(ann_, "kohlrabi").empty());
  std::string out;
  ASSERT_EQ(admin({"search-rebuild"}, &out), 0);
  EXPECT_NE(out.find("indexed "), std::string::npos);
  json hits = search(ann_, "kohlrabi")["hits"];
  ASSERT_EQ(hits.size(), 2u);
  std::set<long long> indexes;
  // The empty question does not count as a message, so the lone answer is number 2, not 3, and the
  // next question follows as 3.
  for (const auto& h : hits) indexes.insert(h["open"]["messageIndex"].get<long long>());
  // Messages: 0 "Question one", 1 "Answer one", 2 the lone answer, 3 "And kohlrabi again?".
  EXPECT_EQ(indexes, (std::set<long long>{2, 3}));
  EXPECT_EQ(ids(ann_, "kept"), Ids{"conversation:" + id});
}

}  // namespace
}  // namespace velmora::testing
