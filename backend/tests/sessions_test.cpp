// Accounts and sessions through the Appwrite account paths.
#include "auth/throttle.hpp"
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

namespace velmora::testing {
namespace {

// Guessing a password is throttled: past a few failures even the right password waits, with
// Retry-After telling how long; another account from the same client is not held up.
TEST_F(Sessions, FailedSignInsAreThrottled) {
  signup("ann@example.com");
  auto other = signup("bob@example.com");
  auto attempt = [&](const std::string& email, const std::string& password) {
    return post("/v1/account/sessions/email", {{"email", email}, {"password", password}});
  };
  for (int i = 0; i < auth::SigninThrottle::kAccountFailures; ++i) EXPECT_EQ(attempt("ann@example.com", "guess")->status, 401);
  auto held = attempt("ANN@example.com", "correct-horse-1");
  EXPECT_EQ(held->status, 429);
  EXPECT_EQ(body(held)["type"], "general_rate_limit_exceeded");
  long wait = std::stol(held->get_header_value("Retry-After"));
  EXPECT_GT(wait, 0);
  EXPECT_NE(body(held)["message"].get<std::string>().find(std::to_string(wait) + " seconds"), std::string::npos);
  EXPECT_EQ(attempt(other.email, other.password)->status, 201);
}

// The waits: none below the threshold, then doubling from the first wait up to the longest,
// over after they run out; the right password clears the account's count.
TEST(SigninThrottle, WaitsGrowAndEnd) {
  auth::SigninThrottle t;
  const std::string a = "ann@example.com", ip = "10.0.0.1";
  for (int i = 1; i < auth::SigninThrottle::kAccountFailures; ++i) t.failed(a, ip);
  EXPECT_EQ(t.wait_seconds(a, ip), 0);
  t.succeeded(a);
  for (int i = 1; i < auth::SigninThrottle::kAccountFailures; ++i) t.failed(a, ip);
  EXPECT_EQ(t.wait_seconds(a, ip), 0);  // the success started the count again
  t.failed(a, ip);
  EXPECT_EQ(t.wait_seconds(a, ip), 30);
  t.failed(a, ip);
  EXPECT_EQ(t.wait_seconds(a, ip), 60);
  for (int i = 0; i < 10; ++i) t.failed(a, ip);
  EXPECT_EQ(t.wait_seconds(a, ip), 15 * 60);  // never longer than the longest wait
  EXPECT_EQ(t.wait_seconds("bob@example.com", "10.0.0.2"), 0);
  t.advance_clock(auth::SigninThrottle::kLongestWait + std::chrono::seconds(1));
  EXPECT_EQ(t.wait_seconds(a, ip), 0);  // never locked out for good
  // A client failing on many accounts waits too, on every account.
  for (int i = 0; i < auth::SigninThrottle::kClientFailures; ++i) t.failed("user" + std::to_string(i) + "@x", "10.0.0.9");
  EXPECT_GT(t.wait_seconds("fresh@x", "10.0.0.9"), 0);
}

}  // namespace
}  // namespace velmora::testing
