// The conversation paths: listing by source and through the store path, messages, rename and
// delete, each only for the conversation's owner.
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Checks that a user's chat conversations can be listed, read, renamed and deleted by that user
// and not by another. SetUp switches chat replies to JSON and gives two users a workspace each, so
// that one can be tried against the other's conversations. start() opens a conversation through
// the chat endpoint, while names() and store() read the results back by two different routes.
// Expected lists depend on the order of the start() calls, because the newest conversation comes
// first.
class ChatConversations : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // start() reads conversationId out of a single JSON body, which an event stream would not
    // give, so this must come before the first chat request.
    ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
    ann_ = signup("ann@example.com");
    onboard(ann_, "Acme");
    bob_ = signup("bob@example.com");
    onboard(bob_, "Bobco");
  }

  // A null conversationId opens a new conversation, whose id is returned; a reply without that key
  // gives an empty string. A wrong status is reported with EXPECT because ASSERT works only in
  // functions returning void.
  std::string start(const TestUser& u, const std::string& message, const std::string& source) {
    auto r = post("/api/ai/chat", {{"message", message}, {"source", source}, {"conversationId", nullptr}}, jwt_headers(u));
    EXPECT_EQ(r->status, 200) << r->body;
    return body(r).value("conversationId", "");
  }

  std::vector<std::string> names(const TestUser& u, const std::string& source) {
    auto r = get("/api/ai/chat/conversations?source=" + httplib::detail::encode_query_param(source), jwt_headers(u));
    EXPECT_EQ(r->status, 200) << r->body;
    std::vector<std::string> out;
    json listed = body(r);
    for (const auto& c : listed["data"]) out.push_back(c["name"]);
    return out;
  }

  json store(const TestUser& u, const std::vector<json>& queries) {
    httplib::Params params;
    // Params is a multimap, so repeated queries[] keys are kept side by side instead of
    // overwriting one another.
    for (const auto& q : queries) params.emplace("queries[]", q.dump());
    std::string path = "/api/databases/" + app().config.database_id + "/collections/ai_conversations/documents?" +
                       httplib::detail::params_to_query_str(params);
    auto r = get(path, jwt_headers(u));
    EXPECT_EQ(r->status, 200) << r->body;
    return body(r);
  }

  TestUser ann_, bob_;
};

TEST_F(ChatConversations, ListsByItsOwnersSourceFilter) {
  start(ann_, "How many records?", "chat");
  start(ann_, "Top products", "velmora-agent");
  start(ann_, "From the portal", "portal");
  start(bob_, "Bob's question", "chat");

  struct Case {
    const char* filter;
    std::vector<std::string> expected;  // newest first
  };
  // Entries are separated by commas and trimmed: " chat , " gives chat plus a blank that adds
  // nothing. An empty filter acts like all, and an unknown source matches nothing. Bob's
  // conversation also has source chat and is the newest, so it would head the chat lists if the
  // owner were ignored.
  const std::vector<Case> cases = {
      {"chat,velmora-agent", {"Top products", "How many records?"}},
      {" chat , ", {"How many records?"}},
      {"all", {"From the portal", "Top products", "How many records?"}},
      {"", {"From the portal", "Top products", "How many records?"}},
      {"nothing-like-it", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(ann_, c.filter), c.expected) << "filter '" << c.filter << "'";

  // The store path reads the same records with Appwrite's JSON queries.
  auto docs = store(ann_, {{{"method", "equal"}, {"attribute", "userId"}, {"values", {ann_.id}}},
                           {{"method", "equal"}, {"attribute", "source"}, {"values", {"chat", "velmora-agent"}}},
                           {{"method", "orderDesc"}, {"attribute", "updatedAt"}},
                           {{"method", "limit"}, {"values", {500}}}});
  ASSERT_EQ(docs["documents"].size(), 2u);
  EXPECT_EQ(docs["documents"][0]["name"], "Top products");
  EXPECT_EQ(docs["documents"][0]["userId"], ann_.id);
  EXPECT_EQ(docs["documents"][0]["$id"].get<std::string>().size(), 20u);
  EXPECT_FALSE(docs["documents"][0]["updatedAt"].get<std::string>().empty());
  // Asking the store for someone else's conversations yields none of them.
  EXPECT_TRUE(store(bob_, {{{"method", "equal"}, {"attribute", "userId"}, {"values", {ann_.id}}}})["documents"].empty());
  // Built by hand because store() expects status 200, while this query method must be refused with
  // 400.
  auto bad = get("/api/databases/" + app().config.database_id + "/collections/ai_conversations/documents?queries[]=" +
                     httplib::detail::encode_query_param("{\"method\":\"search\"}"),
                 jwt_headers(ann_));
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(get("/api/databases/other/collections/ai_conversations/documents", jwt_headers(ann_))->status, 404);
}

TEST_F(ChatConversations, OnlyTheOwnerReadsRenamesAndDeletes) {
  std::string id = start(ann_, "What is our total revenue?", "chat");
  std::string messages = "/api/ai/chat/messages?conversationId=" + id;
  std::string conversation = "/api/ai/chat/conversations/" + id;

  // To anyone else the conversation does not exist.
  EXPECT_EQ(get(messages, jwt_headers(bob_))->status, 404);
  EXPECT_EQ(post(conversation + "/name", {{"name", "Mine now"}}, jwt_headers(bob_))->status, 404);
  EXPECT_EQ(client()->Delete(conversation, jwt_headers(bob_))->status, 404);
  EXPECT_TRUE(names(bob_, "all").empty());
  EXPECT_EQ(get(messages)->status, 401);

  // Ann's read comes after Bob's refused delete, so it also shows that the exchange survived it.
  auto loaded = body(get(messages, jwt_headers(ann_)));
  ASSERT_EQ(loaded["data"].size(), 1u);
  EXPECT_EQ(loaded["data"][0]["query"], "What is our total revenue?");
  EXPECT_NE(loaded["data"][0]["answer"].get<std::string>().find("There is no data in this workspace yet"), std::string::npos);

  // A name that is blank after trimming is refused; the next one loses its outer spaces before it
  // is stored.
  EXPECT_EQ(post(conversation + "/name", {{"name", "   "}}, jwt_headers(ann_))->status, 400);
  auto renamed = post(conversation + "/name", {{"name", "  Revenue check  "}}, jwt_headers(ann_));
  EXPECT_EQ(renamed->status, 200) << renamed->body;
  EXPECT_EQ(names(ann_, "chat"), std::vector<std::string>{"Revenue check"});

  EXPECT_EQ(client()->Delete(conversation, jwt_headers(ann_))->status, 204);
  EXPECT_EQ(get(messages, jwt_headers(ann_))->status, 404);
  EXPECT_TRUE(names(ann_, "all").empty());
  // A 404 from the messages route does not prove that the exchanges went too, so the table is
  // counted directly. The count needs no filter because this test stored a single exchange.
  auto conn = app().db.lease();
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM chat_exchanges")->integer(0), 0);
}

TEST_F(ChatConversations, ARegeneratedAnswerReplacesTheStoredExchange) {
  std::string id = start(ann_, "What is our total revenue?", "chat");
  // The regenerate key is sent only when true, so the false case covers a request that leaves it
  // out.
  auto ask = [&](const std::string& message, bool regenerate) {
    json request = {{"message", message}, {"conversationId", id}, {"source", "chat"}};
    if (regenerate) request["regenerate"] = true;
    auto r = post("/api/ai/chat", request, jwt_headers(ann_));
    EXPECT_EQ(r->status, 200) << r->body;
  };
  auto queries = [&] {
    std::vector<std::string> out;
    json loaded = body(get("/api/ai/chat/messages?conversationId=" + id, jwt_headers(ann_)));
    for (const auto& e : loaded["data"]) out.push_back(e["query"]);
    return out;
  };

  ask("What is our total revenue?", true);
  ask("What is our total revenue?", true);
  EXPECT_EQ(queries(), std::vector<std::string>{"What is our total revenue?"});
  // Only the latest exchange is replaced, and only when it asked the same question.
  ask("How many orders?", false);
  // The latest exchange is now the one about orders, so regenerating the older question adds a
  // third entry.
  ask("What is our total revenue?", true);
  EXPECT_EQ(queries(),
            (std::vector<std::string>{"What is our total revenue?", "How many orders?", "What is our total revenue?"}));
  // Without the flag a repeated question is a new exchange, even right after itself: three become
  // four.
  ask("What is our total revenue?", false);
  EXPECT_EQ(queries().size(), 4u);
}

}  // namespace
}  // namespace velmora::testing
