// Accounts and sessions through the Appwrite account paths.
#include "fixture.hpp"

namespace velmora::testing {
namespace {

class Sessions : public BackendTest {};

TEST_F(Sessions, SignUpSignInReadAccountSignOut) {
  auto u = signup("ann@example.com");
  ASSERT_FALSE(u.session.empty());

  auto me = get("/v1/account", session_headers(u));
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(body(me)["$id"], u.id);
  EXPECT_EQ(body(me)["email"], "ann@example.com");

  auto out = client()->Delete("/v1/account/sessions/current", session_headers(u));
  ASSERT_EQ(out->status, 204);
  EXPECT_EQ(get("/v1/account", session_headers(u))->status, 401);
  // The JWT of the deleted session dies with it.
  EXPECT_EQ(get("/v1/account", jwt_headers(u))->status, 401);
}

TEST_F(Sessions, RefusesBadCredentialsAndDuplicates) {
  auto u = signup("bob@example.com");
  auto wrong = post("/v1/account/sessions/email", {{"email", u.email}, {"password", "not-the-password"}});
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(body(wrong)["type"], "user_invalid_credentials");
  auto unknown = post("/v1/account/sessions/email", {{"email", "nobody@example.com"}, {"password", "whatever12"}});
  EXPECT_EQ(unknown->status, 401);

  auto again = post("/v1/account", {{"userId", "unique()"}, {"email", "BOB@example.com"}, {"password", "another-pass"}});
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(body(again)["type"], "user_already_exists");

  auto short_pw = post("/v1/account", {{"userId", "unique()"}, {"email", "c@example.com"}, {"password", "short"}});
  EXPECT_EQ(short_pw->status, 400);
}

TEST_F(Sessions, OtherProjectIsRefused) {
  auto c = client();
  auto r = c->Get("/v1/account", {{"X-Appwrite-Project", "someone-else"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(body(r)["type"], "project_not_found");
}

TEST_F(Sessions, PasswordIsNotStoredInTheClear) {
  auto u = signup("dora@example.com", "my-secret-pass");
  auto conn = app().db.lease();
  auto row = conn->one("SELECT password_hash FROM users WHERE id = ?", {u.id});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0).find("my-secret-pass"), std::string::npos);
  EXPECT_EQ(row->text(0).rfind("pbkdf2-sha256$", 0), 0u);
}

TEST_F(Sessions, UpdateName) {
  auto u = signup("eve@example.com");
  auto r = patch("/v1/account/name", {{"name", "Eve Adams"}}, session_headers(u));
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["name"], "Eve Adams");
  EXPECT_EQ(body(get("/v1/account", session_headers(u)))["name"], "Eve Adams");
}

}  // namespace
}  // namespace velmora::testing
