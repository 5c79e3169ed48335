// The token check of every /api path: algorithm pinned, signature, expiry, live session.
#include "auth/jwt.hpp"
#include "fixture.hpp"
#include "http/json.hpp"

namespace velmora::testing {
namespace {

class Jwt : public BackendTest {
 protected:
  int status_with(const std::string& token) {
    auto r = get("/api/settings", {{"X-Appwrite-JWT", token}});
    // -1 stands for no reply at all, so a dead server is not mistaken for a refused token.
    return r ? r->status : -1;
  }
  // Encodes a header or payload without signing it, for building tokens that sign_jwt would not
  // produce.
  static std::string part(const json& j) { return auth::base64url_encode(j.dump()); }
};

TEST_F(Jwt, RefusesEveryBrokenToken) {
  auto u = signup("ann@example.com");
  ASSERT_EQ(status_with(u.jwt), 200);
  std::int64_t now = http::unix_now();
  // The same claims as in the good token, so the cases with an altered header differ from it only
  // in header and signature.
  json claims = {{"userId", u.id}, {"sessionId", u.session_id}, {"exp", now + 600}};
  const std::string& secret = app().jwt_secret;
  std::string good = auth::sign_jwt({u.id, u.session_id, now + 600}, secret);
  // Borrowed from the good token. It covers that token's header and payload, so it fits none of
  // the altered ones below.
  std::string signature = good.substr(good.rfind('.') + 1);

  struct Case {
    const char* name;
    std::string token;
  };
  // The unknown session is correctly signed and unexpired, so only the session lookup can refuse
  // it. The two expiry cases pin the boundary: a token is already dead in the second named by exp.
  std::vector<Case> cases = {
      {"empty", ""},
      {"garbage", "not-a-token"},
      {"alg none", part({{"alg", "none"}, {"typ", "JWT"}}) + "." + part(claims) + "."},
      {"alg none with the right signature", part({{"alg", "none"}}) + "." + part(claims) + "." + signature},
      {"other algorithm", part({{"alg", "HS512"}, {"typ", "JWT"}}) + "." + part(claims) + "." + signature},
      {"wrong key", auth::sign_jwt({u.id, u.session_id, now + 600}, "another secret of the same length, or not")},
      {"expired by one second", auth::sign_jwt({u.id, u.session_id, now - 1}, secret)},
      {"expires this second", auth::sign_jwt({u.id, u.session_id, now}, secret)},
      {"payload changed", good.substr(0, good.find('.') + 1) +
                              part({{"userId", "someone"}, {"sessionId", u.session_id}, {"exp", now + 600}}) + "." + signature},
      {"unknown session", auth::sign_jwt({u.id, "no-such-session", now + 600}, secret)},
  };
  // Every refusal must look alike, with the same status and code, whichever check turned the token
  // down.
  for (const auto& c : cases) {
    auto r = get("/api/settings", {{"X-Appwrite-JWT", c.token}});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 401) << c.name;
    EXPECT_EQ(body(r)["code"], "UNAUTHORIZED") << c.name;
    EXPECT_TRUE(body(r)["error"].is_string()) << c.name;
  }
  EXPECT_EQ(get("/api/settings")->status, 401);
  // The counter-check: a token signed here with the server's secret is accepted, so the refusals
  // come from what each case changed.
  EXPECT_EQ(status_with(good), 200);
}

TEST_F(Jwt, LivesFifteenMinutesAndDiesWithItsSession) {
  auto u = signup("ann@example.com");
  // The payload lies between the first and the last dot, hence the length of last - first - 1.
  auto payload = auth::base64url_decode(u.jwt.substr(u.jwt.find('.') + 1, u.jwt.rfind('.') - u.jwt.find('.') - 1));
  ASSERT_TRUE(payload);
  auto exp = json::parse(*payload)["exp"].get<std::int64_t>();
  // 15 * 60 = 900 seconds, with 5 to spare for the time passed since signup.
  EXPECT_NEAR(static_cast<double>(exp - http::unix_now()), 900.0, 5.0);

  ASSERT_EQ(client()->Delete("/v1/account/sessions/current", session_headers(u))->status, 204);
  // The token has most of its 15 minutes left, so it is the deleted session that ends it.
  EXPECT_EQ(status_with(u.jwt), 401);
  // Signing in again gives a new session and a token that works.
  signin(u);
  EXPECT_EQ(status_with(u.jwt), 200);
}

// Only the session mints a token: a token cannot mint its successor, so a leaked one dies in
// 15 minutes rather than living as long as the session.
TEST_F(Jwt, OnlyTheSessionMintsATokenNotATokenItself) {
  auto u = signup("ann@example.com");
  EXPECT_EQ(post("/v1/account/jwts", json::object())->status, 401);
  EXPECT_EQ(post("/v1/account/jwts", json::object(), jwt_headers(u))->status, 401);
  // A valid token beside a bad session must not make up for it.
  EXPECT_EQ(
      post("/v1/account/jwts", json::object(), {{"X-Appwrite-Session", "not-a-session"}, {"X-Appwrite-JWT", u.jwt}})->status,
      401);
  EXPECT_EQ(post("/v1/account/jwts", json::object(), session_headers(u))->status, 201);
  EXPECT_EQ(get("/v1/account", jwt_headers(u))->status, 200);  // a token still reads the account
}

}  // namespace
}  // namespace velmora::testing
