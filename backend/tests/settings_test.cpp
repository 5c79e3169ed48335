// GET and POST /api/settings: scopes, filters, upserts and who may read what.
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Exercises the settings routes as signed-in users: each test writes records with upsert, reads
// them back with list, and compares the documents or the error code. A record belongs to a user,
// an organisation or both, and the tests check that this scope decides which record a write
// replaces and who gets to see it. Requests carry the JWT of the acting user, while the ids in the
// record or query say whose data is meant, so the two can be made to disagree.
class Settings : public BackendTest {
 protected:
  httplib::Result upsert(const TestUser& u, json record) { return post("/api/settings", record, jwt_headers(u)); }
  // The body is returned for refusals too, so a caller can pass 400 or 403 and go on to check the
  // error code in the same expression.
  json list(const TestUser& u, const std::string& query, int expect_status = 200) {
    auto r = get("/api/settings?" + query, jwt_headers(u));
    EXPECT_EQ(r->status, expect_status) << query << ": " << r->body;
    return body(r);
  }
  static std::vector<std::string> keys(const json& answer) {
    std::vector<std::string> out;
    for (const auto& d : answer["documents"]) out.push_back(d["setting_key"]);
    return out;
  }
};

// The value goes out as its JSON text, which the client decodes once: a text that looks like a
// number or like broken JSON must still read back as that text.
TEST_F(Settings, ValuesComeBackAsTheirJsonText) {
  // Each value is written under the same key, so every pass after the first replaces a value of a
  // possibly different type.
  auto u = signup("ann@example.com");
  std::vector<json> values = {json{{"channels", {"email"}}, {"threshold", "high"}},
                              json::array({1, "two"}),
                              json("abc"),
                              json("123"),
                              json("null"),
                              json("not json {"),
                              json(""),
                              json(42),
                              json(-0.5),
                              json(true),
                              json(nullptr)};
  for (const auto& v : values) {
    auto r = upsert(u, {{"userId", u.id}, {"settingKey", "k"}, {"settingValue", v}});
    ASSERT_EQ(r->status, 200) << r->body;
    // dump() keeps the types apart: the text 123 goes out with its quotes while the number 42 goes
    // out bare, and the text null differs from a real null in the same way.
    EXPECT_EQ(body(r)["document"]["setting_value"], v.dump());
    auto got = list(u, "userId=" + u.id + "&settingKey=k&limit=1");
    ASSERT_EQ(got["documents"].size(), 1u);  // an upsert, not a second record
    ASSERT_TRUE(got["documents"][0]["setting_value"].is_string()) << v.dump();
    EXPECT_EQ(json::parse(got["documents"][0]["setting_value"].get<std::string>()), v) << v.dump();
  }
}

TEST_F(Settings, FiltersAndScopes) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  // Six records follow: two for the user alone, three for the organisation alone and one for both.
  // The counts further down rest on this mix.
  ASSERT_EQ(upsert(u, {{"userId", u.id}, {"settingKey", "agent_preferences"}, {"settingValue", {{"a", 1}}}})->status, 200);
  ASSERT_EQ(upsert(u, {{"organisationId", org}, {"settingKey", "workspace_context"}, {"settingValue", {{"c", 1}}}})->status, 200);
  ASSERT_EQ(
      upsert(u, {{"userId", u.id}, {"organisationId", org}, {"settingKey", "notification_preferences"}, {"settingValue", 1}})
          ->status,
      200);
  ASSERT_EQ(upsert(u, {{"userId", u.id}, {"settingKey", "notification_preferences"}, {"settingValue", 2}})->status, 200);
  ASSERT_EQ(
      upsert(u, {{"organisationId", org}, {"settingKey", "ai_instruction:knowledge_base:d1"}, {"settingValue", "x"}})->status,
      200);
  ASSERT_EQ(
      upsert(u, {{"organisationId", org}, {"settingKey", "ai_instruction:knowledge_base:d2"}, {"settingValue", "y"}})->status,
      200);

  // With no filter, the user's own records and those of their organisation come back together.
  EXPECT_EQ(list(u, "")["documents"].size(), 6u);
  EXPECT_EQ(keys(list(u, "organisationId=" + org + "&settingKey=workspace_context")),
            std::vector<std::string>{"workspace_context"});
  // %3A is the encoded colon. The keys are sorted before comparing, so the test does not depend on
  // the order of the answer.
  auto prefixed = keys(list(u, "organisationId=" + org + "&keyStartsWith=ai_instruction%3Aknowledge_base%3A"));
  std::sort(prefixed.begin(), prefixed.end());
  EXPECT_EQ(prefixed, (std::vector<std::string>{"ai_instruction:knowledge_base:d1", "ai_instruction:knowledge_base:d2"}));
  // A prefix is a prefix, not a pattern.
  EXPECT_EQ(list(u, "keyStartsWith=ai%25")["documents"].size(), 0u);
  // Four of the six records carry this organisation, so it is the limit that cuts the answer to
  // two.
  EXPECT_EQ(list(u, "organisationId=" + org + "&limit=2")["documents"].size(), 2u);

  // The user+organisation record and the user-only record of one key are separate.
  auto both = list(u, "userId=" + u.id + "&organisationId=" + org + "&settingKey=notification_preferences");
  ASSERT_EQ(both["documents"].size(), 1u);
  EXPECT_EQ(both["documents"][0]["setting_value"], "1");
  EXPECT_EQ(both["documents"][0]["organisation_id"], org);
  auto by_user = list(u, "userId=" + u.id + "&settingKey=notification_preferences&limit=1");
  EXPECT_EQ(by_user["documents"][0]["setting_value"], "2");  // the latest write first

  EXPECT_EQ(list(u, "limit=0", 400)["code"], "INVALID_LIMIT");
  auto no_scope = upsert(u, {{"settingKey", "k"}, {"settingValue", 1}});
  EXPECT_EQ(no_scope->status, 400);
  EXPECT_EQ(body(no_scope)["error"], "A user or organisation id is required");
  // The scope is given here and the key is missing, which is refused as well.
  EXPECT_EQ(upsert(u, {{"userId", u.id}, {"settingValue", 1}})->status, 400);
}

TEST_F(Settings, UsersNeverSeeOrChangeEachOthers) {
  auto a = signup("ann@example.com");
  auto b = signup("bob@example.com");
  auto org_a = onboard(a, "Acme");
  ASSERT_EQ(upsert(a, {{"userId", a.id}, {"settingKey", "agent_preferences"}, {"settingValue", "mine"}})->status, 200);
  ASSERT_EQ(upsert(a, {{"organisationId", org_a}, {"settingKey", "workspace_context"}, {"settingValue", "ours"}})->status, 200);

  // Without a filter, the other user's records are simply left out; naming a foreign user or
  // organisation gets a 403 instead.
  EXPECT_EQ(list(b, "")["documents"].size(), 0u);
  EXPECT_EQ(list(b, "userId=" + a.id, 403)["code"], "FORBIDDEN");
  EXPECT_EQ(list(b, "organisationId=" + org_a, 403)["code"], "FORBIDDEN");
  EXPECT_EQ(upsert(b, {{"userId", a.id}, {"settingKey", "agent_preferences"}, {"settingValue", "x"}})->status, 403);
  EXPECT_EQ(upsert(b, {{"organisationId", org_a}, {"settingKey", "workspace_context"}, {"settingValue", "x"}})->status, 403);
  // Naming oneself as the user is not enough: the organisation in the record is checked as well.
  EXPECT_EQ(upsert(b, {{"userId", b.id}, {"organisationId", org_a}, {"settingKey", "k"}, {"settingValue", "x"}})->status, 403);
  // The refused writes left the value alone. The inner quotes belong to it, because a string is
  // stored as its JSON text.
  EXPECT_EQ(list(a, "organisationId=" + org_a + "&settingKey=workspace_context")["documents"][0]["setting_value"], "\"ours\"");

  // In a shared organisation, a member's own user-scoped record stays theirs.
  {
    // The membership is written straight to the store, and the block ends the lease before the
    // next request is sent.
    auto conn = app().db.lease();
    store::insert_document(*conn, app().config, *store::find_collection("user_organisations"), "m1",
                           {{"user_id", b.id}, {"organisation_id", org_a}, {"role", "member"}}, a.id);
  }
  ASSERT_EQ(
      upsert(b,
             {{"userId", b.id}, {"organisationId", org_a}, {"settingKey", "notification_preferences"}, {"settingValue", "b's"}})
          ->status,
      200);
  // The owner of the organisation does not see the record that b wrote in it, although it carries
  // the organisation's id. For b the same query gives two: the shared workspace_context and their
  // own.
  EXPECT_EQ(keys(list(a, "organisationId=" + org_a)), std::vector<std::string>{"workspace_context"});
  EXPECT_EQ(list(b, "organisationId=" + org_a)["documents"].size(), 2u);
}

}  // namespace
}  // namespace velmora::testing
