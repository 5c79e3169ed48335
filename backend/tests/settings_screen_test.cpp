// What the Settings screen changes on the backend: the workspace name only by its owner, and the
// step limit of agent answers.
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Checks the two settings through HTTP requests against a running backend, after writing directly
// to the database the rows that the tests need but do not create through a route. One test plays a
// member against an owner on the same organisation document. The other stores a step limit and
// counts the tool results of the next chat answer. Signup and onboarding must come first, because
// the helpers store the user and organisation ids those return.
class SettingsScreen : public BackendTest {
 protected:
  // A member the owner did not make: memberships of other users are written by the service.
  void add_member(const TestUser& u, const std::string& org) {
    // The ids appear twice on purpose: inside the JSON document and again in the row's own user_id
    // and organisation_id columns. The row id is "m" plus the user id, so each user gets a
    // distinct one.
    auto conn = app().db.lease();
    json data = {{"user_id", u.id}, {"organisation_id", org}, {"email", u.email}, {"role", "member"}};
    conn->exec(
        "INSERT INTO documents (collection, id, data, user_id, organisation_id, seq, created_at, updated_at)"
        " VALUES ('user_organisations', ?, ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents), 'x', 'x')",
        {"m" + u.id, data.dump(), u.id, org});
  }
  void seed_rows(const TestUser& u, const std::string& org) {
    auto conn = app().db.lease();
    json registry = json::array({{{"id", "file_sales"}, {"name", "sales"}, {"type", "csv"}, {"enabled", true}}});
    conn->exec(
        "INSERT INTO settings (id, user_id, organisation_id, setting_key, setting_value, created_at, updated_at)"
        " VALUES ('reg', ?, ?, 'integrations_config', ?, '2025-01-01', '2025-01-01')",
        {u.id, org, registry.dump()});
    // Three rows over two regions give the question about top regions something to rank: North
    // sums to 100 + 250 = 350, South to 300.
    const char* rows[][3] = {{"2025-01-05", "North", "100"}, {"2025-02-05", "South", "300"}, {"2025-03-05", "North", "250"}};
    int n = 0;
    for (auto& r : rows) {
      json raw = {{"Date", r[0]}, {"Region", r[1]}, {"Revenue", r[2]}};
      // raw_data is itself JSON text inside the JSON document, so it is encoded twice. n advances
      // only in the insert below, so the first row gets record_key csv_sales_row_0 and id row0.
      json data = {{"integration_id", "file_sales"},
                   {"organisation_id", org},
                   {"raw_data", raw.dump()},
                   {"record_key", "csv_sales_row_" + std::to_string(n)}};
      conn->exec(
          "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
          " VALUES ('integration_data', ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents), 'x', 'x')",
          {"row" + std::to_string(n++), data.dump(), org});
    }
  }
};

TEST_F(SettingsScreen, OnlyTheOwnerRenamesTheWorkspace) {
  auto owner = signup("owner@example.com"), member = signup("member@example.com");
  auto org = onboard(owner, "Acme");
  add_member(member, org);
  auto path = documents_path("organisations") + "/" + org;

  // The member holds a valid session and can read the document, as the next request shows, so this
  // 401 comes from the missing right to write and not from a failed sign-in.
  auto refused = patch(path, {{"data", {{"name", "Taken"}}}}, session_headers(member));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_NE(body(refused).value("message", "").find("permission"), std::string::npos) << refused->body;
  // The member still reads the workspace, under its old name.
  auto read = get(path, session_headers(member));
  ASSERT_EQ(read->status, 200);
  EXPECT_EQ(body(read)["name"], "Acme");

  auto renamed = patch(path, {{"data", {{"name", "Acme Ltd"}}}}, session_headers(owner));
  ASSERT_EQ(renamed->status, 200) << renamed->body;
  EXPECT_EQ(body(get(path, session_headers(member)))["name"], "Acme Ltd");
}

TEST_F(SettingsScreen, TheStepLimitBoundsThePlanOfAnAgentAnswer) {
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  auto u = signup("steps@example.com");
  auto org = onboard(u, "Acme");
  seed_rows(u, org);
  // Saves the limit, asks the same question and returns how many tool results came back. The
  // checks inside are EXPECT because ASSERT returns without a value, which a lambda returning a
  // count cannot compile.
  auto steps = [&](int limit) {
    auto saved = post("/api/settings",
                      {{"organisationId", org}, {"settingKey", "agent_settings"}, {"settingValue", {{"maxIterations", limit}}}},
                      jwt_headers(u));
    EXPECT_TRUE(saved && saved->status < 300) << (saved ? saved->body : "no answer");
    auto r =
        post("/api/ai/chat", {{"message", "Top regions by revenue"}, {"mode", "agent"}, {"organisationId", org}}, jwt_headers(u));
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return body(r)["toolResults"].size();
  };
  // The generous limit goes first to show that the plan has at least three steps of its own.
  // Without that, the exact counts for 2 and 1 could come from a short plan instead of the limit.
  EXPECT_GT(steps(12), 2u);
  EXPECT_EQ(steps(2), 2u);
  EXPECT_EQ(steps(1), 1u);
}

}  // namespace
}  // namespace velmora::testing
