// POST /api/onboarding/register: the sign-up form's account, workspace and membership, and the
// human-verification setting that guards it.
#include <cstdlib>

#include "fixture.hpp"

namespace velmora::testing {
namespace {

// The prefix alone does not make an answer valid: "velmora-standin-xyz" is refused below, while
// this one with its hexadecimal tail is accepted.
constexpr const char* kStandIn = "velmora-standin-0123456789abcdef0123456789abcdef";

class Register : public BackendTest {
 protected:
  // Starts from a form the server accepts, so a test names only the field it is about. update()
  // replaces whole top-level keys, and an override of nullptr is sent as a JSON null rather than
  // removing the key.
  json form(const std::string& email, json overrides = json::object()) {
    json f = {{"name", "Ann Lee"},
              {"email", email},
              {"password", "correct-horse-1"},
              {"organisationName", "Acme Corp"},
              {"captchaToken", "desktop"}};
    f.update(overrides);
    return f;
  }
  // The statement must have exactly one placeholder, which arg fills. A COUNT(*) query yields a
  // row even when nothing matches, so the result can be read directly.
  int count(const std::string& sql, const std::string& arg) {
    auto conn = app().db.lease();
    return static_cast<int>(conn->one(sql, {arg})->integer(0));
  }
  int users_with(const std::string& email) { return count("SELECT COUNT(*) FROM users WHERE email = ?", email); }
  // Gives a null JSON value when the user has no membership, so a comparison on its fields fails
  // the test instead of reading a missing row.
  json membership_of(const std::string& user_id) {
    auto conn = app().db.lease();
    auto row = conn->one("SELECT data FROM documents WHERE collection = 'user_organisations' AND user_id = ?", {user_id});
    return row ? json::parse(row->text(0)) : json();
  }
};

TEST_F(Register, CreatesAccountOrganisationAndMembership) {
  auto r = post("/api/onboarding/register", form("ann@acme.example"));
  ASSERT_EQ(r->status, 201) << r->body;
  auto created = body(r);
  EXPECT_EQ(created["organisationName"], "Acme Corp");

  TestUser u{created["userId"], "ann@acme.example", "correct-horse-1", "", "", ""};
  signin(u);
  EXPECT_FALSE(u.session.empty());
  // Ties the three records together: the organisation id in the response must be the one in the
  // membership and also belong to a stored organisation.
  auto member = membership_of(u.id);
  EXPECT_EQ(member["organisation_id"], created["organisationId"]);
  EXPECT_EQ(member["organisation_name"], "Acme Corp");
  EXPECT_EQ(member["role"], "owner");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE collection = 'organisations' AND id = ?",
                  created["organisationId"].get<std::string>()),
            1);
}

TEST_F(Register, EmptyNameAndOrganisationFallBackToTheEmail) {
  // One field is empty and the other only spaces; both count as not given.
  auto r = post("/api/onboarding/register", form("solo@acme.example", {{"name", ""}, {"organisationName", "  "}}));
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(body(r)["name"], "solo@acme.example");
  EXPECT_EQ(body(r)["organisationName"], "solo@acme.example's Organisation");
}

TEST_F(Register, RefusesWithAClearMessageAndCreatesNothing) {
  // This account serves twice: it is the address the first case collides with, and its
  // organisation is the single one counted at the end.
  ASSERT_EQ(post("/api/onboarding/register", form("taken@acme.example"))->status, 201);
  struct Case {
    const char* what;
    json overrides;
    int status;
    const char* code;
    const char* message_part;
  };
  // "1234567" has 7 characters, one below the limit of 8 that the message names. The null and the
  // made-up token must lead to the same code, so a missing answer looks no different from a wrong
  // one.
  const Case cases[] = {
      {"existing e-mail, any case", {{"email", "TAKEN@acme.example"}}, 409, "USER_EXISTS", "already exists"},
      {"short password", {{"password", "1234567"}}, 400, "BAD_REQUEST", "at least 8 characters"},
      {"not an e-mail", {{"email", "nobody"}}, 400, "BAD_REQUEST", "valid email"},
      {"no verification answer", {{"captchaToken", nullptr}}, 400, "VERIFICATION_FAILED", "verification"},
      {"made-up answer", {{"captchaToken", "velmora-standin-xyz"}}, 400, "VERIFICATION_FAILED", "verification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = form("new@acme.example", c.overrides);
    auto r = post("/api/onboarding/register", f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(body(r)["code"], c.code);
    EXPECT_NE(body(r).value("error", "").find(c.message_part), std::string::npos) << r->body;
  }
  // Covers the three cases that really used this address. The organisation count after it covers
  // all five, since a success in any of them would have raised it above 1.
  EXPECT_EQ(users_with("new@acme.example"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE collection = ?", "organisations"), 1);
}

TEST_F(Register, LocalVerifierAcceptsTheStandInScript) {
  auto r = post("/api/onboarding/register", form("web@acme.example", {{"captchaToken", kStandIn}}));
  EXPECT_EQ(r->status, 201) << r->body;
}

/// A deployment names its own verifier; here a siteverify look-alike on loopback.
class RemoteVerifier : public Register {
 protected:
  // The verifier has to be bound before the admin command runs, because its port is part of the
  // URL being configured.
  void SetUp() override {
    Register::SetUp();
    verifier_.Post("/siteverify", [this](const httplib::Request& req, httplib::Response& res) {
      // Written on the verifier's thread before it replies, so it is already set when the
      // registration that caused it has been answered.
      seen_secret_ = req.get_param_value("secret");
      bool ok = req.get_param_value("response") == "good-token";
      res.set_content(json{{"success", ok}}.dump(), "application/json");
    });
    verifier_port_ = verifier_.bind_to_any_port("127.0.0.1");
    verifier_thread_ = std::thread([this] { verifier_.listen_after_bind(); });
    // The secret is passed through the environment; the admin command below carries only the
    // address.
    setenv("VELMORA_VERIFICATION_SECRET", "deployment-secret", 1);
    std::string out;
    ASSERT_EQ(admin({"verifier", "http://127.0.0.1:" + std::to_string(verifier_port_) + "/siteverify"}, &out), 0) << out;
  }
  void TearDown() override {
    verifier_.stop();
    // Joining a thread that was never started throws, so a SetUp that ended early must not lead to
    // the join.
    if (verifier_thread_.joinable()) verifier_thread_.join();
    unsetenv("VELMORA_VERIFICATION_SECRET");
    Register::TearDown();
  }
  httplib::Server verifier_;
  std::thread verifier_thread_;
  int verifier_port_ = 0;
  std::string seen_secret_;
};

TEST_F(RemoteVerifier, AsksTheNamedVerifierInsteadOfTheLocalRules) {
  EXPECT_EQ(post("/api/onboarding/register", form("a@acme.example", {{"captchaToken", "desktop"}}))->status, 400);
  EXPECT_EQ(post("/api/onboarding/register", form("b@acme.example", {{"captchaToken", kStandIn}}))->status, 400);
  auto r = post("/api/onboarding/register", form("c@acme.example", {{"captchaToken", "good-token"}}));
  EXPECT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(seen_secret_, "deployment-secret");
}

TEST_F(Register, VerifierSettingRefusesPlainHttpToOtherHosts) {
  std::string out;
  EXPECT_NE(admin({"verifier", "http://verifier.example/siteverify"}, &out), 0);
  EXPECT_EQ(admin({"verifier", "https://verifier.example/siteverify"}, &out), 0) << out;
  EXPECT_EQ(admin({"verifier", "local"}, &out), 0) << out;
}

}  // namespace
}  // namespace velmora::testing
