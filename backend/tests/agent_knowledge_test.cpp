// The analyst over knowledge documents and outside systems: a document question is answered
// from the passage that holds the answer with the document as its source, a data question
// still from the data, and a request to connect a system gets the secure form, not a request
// for secrets.
#include <regex>

#include "fixture.hpp"
#include "knowledge/knowledge.hpp"
#include "knowledge_fixtures.hpp"

namespace velmora::testing {
namespace {

// Each test seeds a demo account, signs it in and adds refunds.pdf to its knowledge base, so a
// question can be answered from a document or from the seeded sales data and the test can tell
// which was used.
class AgentKnowledge : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    std::string out;
    ASSERT_EQ(admin({"seed-demo", "demo@example.com"}, &out), 0) << out;
    // Both matches point into out, so its text must not change until o[1] is read for the document
    // at the end of SetUp.
    std::smatch m, o;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("password: +([0-9a-f]+)"))) << out;
    ASSERT_TRUE(std::regex_search(out, o, std::regex("organisation: +([0-9a-f]+)"))) << out;
    // The first field, the id, stays blank until the users table is read below.
    demo_ = {"", "demo@example.com", m[1], "", "", ""};
    signin(demo_);
    ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
    ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
    auto conn = app().db.lease();
    auto user = conn->one("SELECT id FROM users WHERE email = ?", {demo_.email});
    demo_.id = user->text(0);
    dataset_ = knowledge::first_dataset(*conn, demo_.id);
    ASSERT_FALSE(dataset_.empty());  // seed-demo accounts get a knowledge base too
    // The two sentences deal with different subjects, so quoting the right one shows that a
    // passage was chosen, not just the file.
    knowledge::add_document(
        *conn, app(),
        {o[1], demo_.id, dataset_, "refunds.pdf", "application/pdf",
         make_pdf({"Refunds are paid to the original card within 14 days.", "Gift cards cannot be exchanged for cash."})});
  }

  // A status other than 200 marks the test failed without stopping it, and the body is parsed
  // either way. The request holds only the message and the mode, so it names no earlier turn.
  json ask(const std::string& message, const std::string& mode = "chat") {
    auto r = post("/api/ai/chat", {{"message", message}, {"mode", mode}}, jwt_headers(demo_));
    EXPECT_EQ(r->status, 200) << r->body;
    return body(r);
  }

  TestUser demo_;
  std::string dataset_;
};

TEST_F(AgentKnowledge, DocumentsAnswerDocumentQuestionsAndDataTheRest) {
  auto refund = ask("How many days until refunds are paid to the card?");
  EXPECT_NE(refund["answer"].get<std::string>().find("within 14 days"), std::string::npos) << refund["answer"];
  // Asserted, not just expected, because the next check indexes the array.
  ASSERT_EQ(refund["sources"].size(), 1u) << refund["sources"];
  EXPECT_EQ(refund["sources"][0]["name"], "refunds.pdf");

  auto policy = ask("What does the policy say about gift cards?", "agent");
  EXPECT_NE(policy["answer"].get<std::string>().find("Gift cards cannot be exchanged"), std::string::npos) << policy["answer"];

  // The document stays in the knowledge base here, so this shows that its presence does not pull a
  // data question away from the table.
  auto revenue = ask("Which region has the most revenue?");
  EXPECT_EQ(revenue["answer"].get<std::string>().find("refunds.pdf"), std::string::npos) << revenue["answer"];
  ASSERT_FALSE(revenue["sources"].empty());
  EXPECT_EQ(revenue["sources"][0]["name"], "sales-2025");
}

TEST_F(AgentKnowledge, ConnectingASystemProposesTheSecureForm) {
  // Both modes have to lead to the same form; the failure text of the first check names the mode
  // at fault.
  for (const std::string mode : {"chat", "agent"}) {
    auto r = ask("Connect my Sage account so you can read our orders", mode);
    ASSERT_TRUE(r["interaction"].is_object()) << mode << ": " << r.dump();
    EXPECT_EQ(r["interaction"]["kind"], "integration_setup");
    EXPECT_EQ(r["interaction"]["integration"]["type"], "sage");
    EXPECT_EQ(r["interaction"]["integration"]["grantType"], "password");
    EXPECT_EQ(r["interaction"]["integration"]["dataType"], "orders");
    std::string answer = r["answer"];
    EXPECT_NE(answer.find("don't paste passwords"), std::string::npos) << answer;
  }
  auto after =
      ask("I saved the secure configuration for Sage. Do not repeat any credentials. Tell me the safest next "
          "step to verify the connection and make its data available.");
  // Indexing a JSON object by a key it lacks yields null, so this passes whether the field is
  // absent or null.
  EXPECT_TRUE(after["interaction"].is_null()) << after.dump();
  EXPECT_NE(after["answer"].get<std::string>().find("press **Test** on Sage"), std::string::npos) << after["answer"];
}

// Naming the knowledge base is not enough: the third message names it but only asks what it says,
// and the fourth asks to store a file somewhere else.
TEST(KnowledgeIntent, WhichTurnsAskForTheKnowledgeBase) {
  EXPECT_TRUE(knowledge::wants_knowledge("Add notes.pdf to the knowledge base, then summarise what it covers."));
  EXPECT_TRUE(knowledge::wants_knowledge("Knowledge base: please index this"));
  EXPECT_FALSE(knowledge::wants_knowledge("What does the knowledge base say about refunds?"));
  EXPECT_FALSE(knowledge::wants_knowledge("Save sales.csv to the workspace as a data source"));
}

TEST_F(AgentKnowledge, FilesSentForTheKnowledgeBaseAreIndexed) {
  // One file of a kind that can be indexed and one that cannot, sent together so that the handling
  // of each shows in a single reply.
  json files = json::array({{{"name", "holidays.md"},
                             {"mimeType", "text/markdown"},
                             {"base64", "IyBIb2xpZGF5cwoKVGhlIHNob3AgY2xvc2VzIG9uIDEgTWF5Lgo="}},
                            {{"name", "logo.png"}, {"mimeType", "image/png"}, {"base64", "iVBORw=="}}});
  auto r = post("/api/ai/chat",
                {{"message", "Add holidays.md to the knowledge base, then summarise what it covers."},
                 {"mode", "chat"},
                 {"files", files},
                 {"temporary", false}},
                jwt_headers(demo_));
  ASSERT_EQ(r->status, 200) << r->body;
  // The refused image neither fails the request nor keeps the other file out: one answer reports
  // both outcomes.
  std::string answer = body(r)["answer"];
  EXPECT_NE(answer.find("Added **holidays.md** to the knowledge base"), std::string::npos) << answer;
  EXPECT_NE(answer.find("**logo.png** was not added to the knowledge base: Velmora cannot read .png"), std::string::npos)
      << answer;
  // A separate request, so the fact has to come from the index and not from files attached to the
  // message. refunds.pdf is there too, which makes the source check meaningful.
  auto closed = ask("When does the shop close?");
  EXPECT_NE(closed["answer"].get<std::string>().find("1 May"), std::string::npos) << closed["answer"];
  EXPECT_EQ(closed["sources"][0]["name"], "holidays.md");
}

}  // namespace
}  // namespace velmora::testing
