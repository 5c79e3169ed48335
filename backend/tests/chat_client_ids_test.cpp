// A chat turn sent with the client's own id (a message queued while the service was away) is
// stored once however often it arrives: again later, twice at the same moment, or in the JSON
// reply form. Another user's turns never answer for it.
#include <regex>
#include <thread>

#include "fixture.hpp"

namespace velmora::testing {
namespace {

class ChatClientIds : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    std::string out;
    ASSERT_EQ(admin({"seed-demo", "demo@example.com"}, &out), 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("password: +([0-9a-f]+)"))) << out;
    std::smatch o;
    ASSERT_TRUE(std::regex_search(out, o, std::regex("organisation: +([0-9a-f]+)"))) << out;
    org_ = o[1];
    demo_ = {"", "demo@example.com", m[1], "", "", ""};
    signin(demo_);
    ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
  }

  httplib::Result ask(const TestUser& u, json body) {
    if (!body.contains("message")) body["message"] = "Which region has the most revenue?";
    body["source"] = "velmora-agent";
    return post("/api/ai/chat", body, jwt_headers(u));
  }

  /// The answer text and the completion of a streamed reply.
  static std::pair<std::string, json> read_stream(const std::string& text) {
    std::string answer;
    json done;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("data: ", 0) != 0) continue;
      json e = json::parse(line.substr(6));
      if (e["type"] == "delta") answer += e["content"].get<std::string>();
      if (e["type"] == "complete") done = e;
    }
    return {answer, done};
  }

  std::int64_t count(const std::string& sql) {
    auto conn = app().db.lease();
    return conn->one(sql)->integer(0);
  }
  std::int64_t tokens_used() {
    return body(get("/api/ai/usage?organisationId=" + org_, jwt_headers(demo_)))["tokensUsed"].get<std::int64_t>();
  }

  TestUser demo_;
  std::string org_;
};

TEST_F(ChatClientIds, ASecondSendOfAQueuedMessageIsAnsweredWithTheStoredTurn) {
  auto first = ask(demo_, {{"mode", "chat"}, {"clientMessageId", "q-1"}});
  ASSERT_EQ(first->status, 200) << first->body;
  auto [answer, done] = read_stream(first->body);
  std::string id = done["conversationId"];
  ASSERT_FALSE(answer.empty());
  std::int64_t spent = tokens_used();

  // Sent again without a conversation (the queue had none when it was written): the same
  // conversation, the same answer, nothing new stored or charged.
  auto again = ask(demo_, {{"mode", "chat"}, {"clientMessageId", "q-1"}});
  ASSERT_EQ(again->status, 200) << again->body;
  auto [replayed, replay_done] = read_stream(again->body);
  EXPECT_EQ(replayed, answer);
  EXPECT_EQ(replay_done["conversationId"], id);
  EXPECT_EQ(replay_done["usage"]["totalTokens"], done["usage"]["totalTokens"]);
  EXPECT_EQ(tokens_used(), spent);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_conversations"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_exchanges"), 1);

  // The JSON reply form replays it too; a new id is a new turn in the same conversation.
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  auto as_json = body(ask(demo_, {{"clientMessageId", "q-1"}, {"conversationId", id}}));
  EXPECT_EQ(as_json["answer"], answer);
  EXPECT_EQ(as_json["conversationId"], id);
  auto next = body(ask(demo_, {{"clientMessageId", "q-2"}, {"conversationId", id}, {"message", "How many orders are there?"}}));
  EXPECT_EQ(next["conversationId"], id);
  auto messages = body(get("/api/ai/chat/messages?conversationId=" + id, jwt_headers(demo_)));
  ASSERT_EQ(messages["data"].size(), 2u);
  EXPECT_EQ(messages["data"][1]["query"], "How many orders are there?");
}

TEST_F(ChatClientIds, TwoSendsAtTheSameMomentStoreOneExchange) {
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  std::string id = body(ask(demo_, {{"mode", "chat"}, {"message", "How many orders are there?"}}))["conversationId"];
  std::vector<json> answers(4);
  std::vector<std::thread> senders;
  for (auto& answer : answers)
    senders.emplace_back([&, id] { answer = body(ask(demo_, {{"clientMessageId", "same"}, {"conversationId", id}})); });
  for (auto& t : senders) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a["conversationId"], id);
    EXPECT_EQ(a["answer"], answers[0]["answer"]);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_exchanges"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_client_messages"), 1);
}

TEST_F(ChatClientIds, IdsAreTheSendersOwnAndWellFormed) {
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  auto mine = body(ask(demo_, {{"clientMessageId", "shared-id"}}));
  TestUser other = signup("other@example.com");
  onboard(other, "Other Ltd");
  auto theirs = ask(other, {{"clientMessageId", "shared-id"}, {"message", "How many orders are there?"}});
  ASSERT_EQ(theirs->status, 200) << theirs->body;
  // Their own turn, in their own conversation, never the demo user's stored answer.
  EXPECT_NE(body(theirs)["conversationId"], mine["conversationId"]);
  EXPECT_NE(body(theirs)["answer"], mine["answer"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_client_messages"), 2);

  for (json bad : {json("has space"), json(std::string(65, 'a')), json(7), json("quote'or")}) {
    auto r = ask(demo_, {{"clientMessageId", bad}});
    EXPECT_EQ(r->status, 400) << bad.dump();
  }

  // A deleted conversation takes its turns with it: the id may be used again.
  std::string id = mine["conversationId"];
  ASSERT_EQ(client()->Delete("/api/ai/chat/conversations/" + id, jwt_headers(demo_))->status, 204);
  auto fresh = body(ask(demo_, {{"clientMessageId", "shared-id"}}));
  EXPECT_NE(fresh["conversationId"], id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_client_messages WHERE conversation_id = '" + id + "'"), 0);
}

}  // namespace
}  // namespace velmora::testing
