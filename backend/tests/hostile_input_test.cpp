// Input that once crashed the server or let one user fill it: JSON nested past the limit,
// oversized values of each kind, rows stored before the limit existed, mistyped chat fields.
#include "fixture.hpp"
#include "store/limits.hpp"

namespace velmora::testing {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class HostileInput : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    user_ = signup("ann@example.com");
    org_ = onboard(user_, "Acme");
    ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
  }
  httplib::Result raw_post(const std::string& path, const std::string& body, const httplib::Headers& headers) {
    return client()->Post(path, headers, body, "application/json");
  }
  TestUser user_;
  std::string org_;
};

// Nothing a signed-up user can send ends the process: deep values are refused with 400 before
// they are stored or copied, wherever they appear, and an ordinary depth still passes.
TEST_F(HostileInput, DeepJsonIsRefusedEverywhere) {
  std::string deep = nested(90000), fine = nested(40);
  struct Case {
    const char* name;
    std::string path;
    std::function<std::string(const std::string&)> body;
    httplib::Headers headers;
  };
  // The body with the value put in place of a marker, as raw text (the value is too deep to build).
  auto with = [](json shape) {
    return [shape](const std::string& v) {
      std::string text = shape.dump();
      return text.replace(text.find("\"@@\""), 4, v);
    };
  };
  std::vector<Case> cases = {
      {"document create", documents_path("integration_data"),
       with({{"documentId", "unique()"}, {"data", {{"organisation_id", org_}, {"raw_data", "x"}, {"v", "@@"}}}}),
       session_headers(user_)},
      {"setting", "/api/settings", with({{"userId", user_.id}, {"settingKey", "k"}, {"settingValue", "@@"}}), jwt_headers(user_)},
      {"chat files", "/api/ai/chat", with({{"message", "hi"}, {"files", "@@"}}), jwt_headers(user_)},
  };
  for (const auto& c : cases) {
    auto refused = raw_post(c.path, c.body(deep), c.headers);
    ASSERT_TRUE(refused) << c.name << ": the server did not answer";
    EXPECT_EQ(refused->status, 400) << c.name << ": " << refused->body.substr(0, 200);
    if (c.path != "/api/ai/chat") {
      auto kept = raw_post(c.path, c.body(fine), c.headers);
      EXPECT_LT(kept->status, 300) << c.name << ": " << kept->body.substr(0, 200);
    }
  }
  auto patch_deep = client()->Patch(documents_path("organisations") + "/" + org_, session_headers(user_),
                                    with({{"data", {{"v", "@@"}}}})(deep), "application/json");
  EXPECT_EQ(patch_deep->status, 400);
  // A nested value hidden in a text field of the data is refused as well.
  auto in_text =
      post(documents_path("organisations"), {{"documentId", "o2"}, {"data", "{\"v\":" + deep + "}"}}, session_headers(user_));
  EXPECT_EQ(in_text->status, 400);
  EXPECT_EQ(get("/v1/health")->status, 200);
}

// A row stored before every write was held to the limit is skipped (and logged) on read: its
// collection still lists, equal filters still work, and the organisation's chat still runs.
TEST_F(HostileInput, AnUnreadableStoredRowIsSkipped) {
  {
    auto conn = app().db.lease();
    conn->exec(
        "INSERT INTO documents (collection, id, data, user_id, organisation_id, created_by, seq, created_at, updated_at)"
        " VALUES ('integration_data', 'deep', ?, '', ?, ?, 99, '', '')",
        {"{\"organisation_id\":\"" + org_ + "\",\"integration_id\":\"i\",\"raw_data\":" + nested(3000) + "}", org_, user_.id});
  }
  auto good = post(documents_path("integration_data"),
                   {{"documentId", "good"}, {"data", {{"organisation_id", org_}, {"integration_id", "i"}, {"raw_data", "{}"}}}},
                   session_headers(user_));
  ASSERT_EQ(good->status, 201) << good->body;

  json eq = {{"method", "equal"}, {"attribute", "organisation_id"}, {"values", {org_}}};
  httplib::Params params{{"queries[0]", eq.dump()}};
  auto listed = client()->Get(documents_path("integration_data"), params, session_headers(user_));
  ASSERT_EQ(listed->status, 200) << listed->body;
  ASSERT_EQ(body(listed)["documents"].size(), 1u);
  EXPECT_EQ(body(listed)["documents"][0]["$id"], "good");
  EXPECT_EQ(get(documents_path("integration_data") + "/deep", session_headers(user_))->status, 404);
  auto turn = post("/api/ai/chat", {{"message", "hello"}, {"organisationId", org_}}, jwt_headers(user_));
  EXPECT_EQ(turn->status, 200) << turn->body.substr(0, 300);
}

// Each kind has its own size limit, far below the body limit, and the refusal names it.
TEST_F(HostileInput, EachKindHasItsSizeLimit) {
  std::string big(store::kMaxSettingValueBytes + 10, 'a');
  std::string file(store::kMaxTurnFileBytes + 3, 'b');
  std::string file_b64 = std::string((file.size() + 2) / 3 * 4, 'A');
  struct Case {
    const char* name;
    std::function<httplib::Result()> send;
    const char* names;
  };
  std::vector<Case> cases = {
      {"setting value",
       [&] {
         return post("/api/settings", {{"userId", user_.id}, {"settingKey", "k"}, {"settingValue", big}}, jwt_headers(user_));
       },
       "1024 KB"},
      {"document",
       [&] {
         return post(documents_path("integration_data"),
                     {{"documentId", "unique()"}, {"data", {{"organisation_id", org_}, {"raw_data", big}}}},
                     session_headers(user_));
       },
       "1024 KB"},
      {"chat message",
       [&] {
         return post("/api/ai/chat", {{"message", std::string(store::kMaxChatMessageBytes + 1, 'm')}}, jwt_headers(user_));
       },
       "100 KB"},
      {"file of a turn",
       [&] {
         return post("/api/ai/chat", {{"message", "hi"}, {"files", {{{"name", "a.csv"}, {"base64", file_b64}}}}},
                     jwt_headers(user_));
       },
       "20 MB"},
  };
  for (const auto& c : cases) {
    auto r = c.send();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 413) << c.name << ": " << r->body.substr(0, 200);
    EXPECT_NE(r->body.find(c.names), std::string::npos) << c.name << ": " << r->body.substr(0, 200);
  }
  auto conn = app().db.lease();
  EXPECT_FALSE(conn->one("SELECT 1 FROM settings WHERE length(setting_value) > 1000000"));
}

// Mistyped chat fields are refused with the field named, before the turn runs.
TEST_F(HostileInput, MistypedChatFieldsAreNamed) {
  struct Case {
    json body;
    const char* field;
  };
  std::vector<Case> cases = {
      {{{"files", {{"name", "a.csv"}}}}, "`files`"},
      {{{"files", {{{"name", "a.csv"}, {"base64", "ab$c"}}}}}, "`files[0].base64`"},
      {{{"files", {"text"}}}, "`files[0]`"},
      {{{"files", {{{"name", 5}, {"base64", "YQ=="}}}}}, "`files[0].name`"},
      {{{"conversationId", 42}}, "`conversationId`"},
      {{{"organisationId", {"a", "b"}}}, "`organisationId`"},
      {{{"message", {{"text", "hi"}}}}, "`message`"},
      {{{"temporary", "yes"}}, "`temporary`"},
  };
  for (auto c : cases) {
    if (!c.body.contains("message")) c.body["message"] = "hi";
    auto r = post("/api/ai/chat", c.body, jwt_headers(user_));
    EXPECT_EQ(r->status, 400) << c.body.dump();
    EXPECT_NE(r->body.find(c.field), std::string::npos) << c.body.dump() << ": " << r->body;
  }
  auto conn = app().db.lease();
  EXPECT_FALSE(conn->one("SELECT 1 FROM chat_conversations"));  // none of them started a turn
}

}  // namespace
}  // namespace velmora::testing
