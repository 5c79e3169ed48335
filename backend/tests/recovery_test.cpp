// Password recovery: the mailed secret's rules (random, stored hashed, single use, expiring),
// the sessions it ends, and answers that do not tell which addresses have accounts.
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "accounts/recovery.hpp"
#include "auth/guard.hpp"
#include "fixture.hpp"
#include "http/json.hpp"

namespace velmora::testing {
namespace {

// link_in() spells this address out again in its pattern, so a change here has to be made there
// too.
const std::string kAppUrl = "http://localhost:5173/#/recover";

// Sends mail into a folder under the test's data directory, so a test can follow the whole path:
// ask() for a mail, wait for it with mails(), take the link apart with link_in() and spend it with
// reset(). Tests that need no mail create their tokens directly in the database instead.
class RecoveryTest : public BackendTest {
 protected:
  std::filesystem::path outbox() const { return data_dir() / "outbox"; }

  void SetUp() override {
    BackendTest::SetUp();
    admin({"notify-outbox", outbox().string()});
  }

  httplib::Result ask(const std::string& email, const std::string& url = kAppUrl) {
    return post("/v1/account/recovery", {{"email", email}, {"url", url}});
  }
  // No session goes along unless the caller passes its headers, which is how a test resets either
  // from a signed-out window or from a signed-in one.
  httplib::Result reset(const std::string& user_id, const std::string& secret, const std::string& password,
                        httplib::Headers headers = {}) {
    return client()->Put("/v1/account/recovery", headers,
                         json{{"userId", user_id}, {"secret", secret}, {"password", password}}.dump(), "application/json");
  }

  /// The mails in the outbox, waiting for `count` of them (they are written in the background).
  std::vector<std::string> mails(std::size_t count) {
    std::vector<std::string> found;
    // Gives up after 2000 rounds of 10 ms, about 20 seconds, and then returns whatever is there,
    // so callers have to check the size themselves.
    for (int i = 0; i < 2000; ++i) {
      // The folder is read afresh in each round; without clearing, a mail seen twice would count
      // twice.
      found.clear();
      // The folder may not exist before the first mail. With an error code the iterator then
      // starts at its end instead of throwing, and the loop tries again.
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(outbox(), ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file still being written has no body yet.
        if (text.str().find("once, within the hour") != std::string::npos) found.push_back(text.str());
      }
      // The count is a minimum, not a limit: if more mails are there they are returned too, so a
      // test for exactly one still compares the size.
      if (found.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
  }

  struct Link {
    std::string user_id, secret;
  };
  // Takes the user id and the secret out of the mailed link. The pattern also fixes the order of
  // the parameters and lower-case hex digits for the secret.
  static Link link_in(const std::string& mail) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(
        mail, m, std::regex(R"(http://localhost:5173/#/recover\?userId=([^&\s]+)&secret=([0-9a-f]+)&expire=\S+)")))
        << mail;
    // A match has three entries, the whole link and the two groups. After a failed search there
    // are none, and the empty Link makes the caller's checks fail too.
    return m.size() == 3 ? Link{m[1], m[2]} : Link{};
  }

  // Returns 0 when there was no answer at all, which equals no HTTP status a test could expect.
  int sign_in_status(const std::string& email, const std::string& password) {
    auto r = post("/v1/account/sessions/email", {{"email", email}, {"password", password}});
    return r ? r->status : 0;
  }
};

TEST_F(RecoveryTest, ResetsThePasswordOnceAndEndsEverySession) {
  auto user = signup("ada@example.test", "old-password-1");
  // The copy is signed in separately, which gives the account a second session; both have to be
  // refused after the reset.
  auto other_device = user;
  signin(other_device);

  auto asked = ask("ada@example.test");
  ASSERT_TRUE(asked && asked->status == 201) << (asked ? asked->body : "no answer");
  auto sent = mails(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("To: ada@example.test"), std::string::npos);
  auto link = link_in(sent[0]);
  EXPECT_EQ(link.user_id, user.id);
  EXPECT_EQ(link.secret.size(), 64u);

  // Only the secret's hash is kept.
  auto conn = app().db.lease();
  auto stored = conn->one("SELECT secret_hash FROM recovery_tokens WHERE user_id = ?", {user.id});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text(0), auth::hash_secret(link.secret));
  // Looking up the plain secret in the hash column finds nothing, which would not hold if it were
  // stored as mailed.
  EXPECT_FALSE(conn->one("SELECT 1 FROM recovery_tokens WHERE secret_hash = ?", {link.secret}));

  auto done = reset(link.user_id, link.secret, "new-password-2");
  ASSERT_TRUE(done && done->status == 200) << (done ? done->body : "no answer");
  EXPECT_EQ(sign_in_status("ada@example.test", "old-password-1"), 401);
  EXPECT_EQ(sign_in_status("ada@example.test", "new-password-2"), 201);
  for (const auto& session : {user, other_device}) EXPECT_EQ(get("/v1/account", session_headers(session))->status, 401);

  // The same link again, now with a third password. Besides the 401, the last check shows that the
  // refused attempt left the second password in force.
  auto again = reset(link.user_id, link.secret, "third-password-3");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(body(again).value("type", ""), "user_invalid_token");
  EXPECT_EQ(sign_in_status("ada@example.test", "new-password-2"), 201);
}

TEST_F(RecoveryTest, AnswersTheSameForAnAddressWithoutAnAccount) {
  signup("known@example.test");
  auto unknown = ask("nobody@example.test");
  auto known = ask("known@example.test");
  ASSERT_TRUE(unknown && known);
  EXPECT_EQ(unknown->status, 201);
  EXPECT_EQ(known->status, 201);
  auto a = body(unknown), b = body(known);
  // The names of the fields are compared as sets, so a field present for just one of the two
  // addresses would show.
  std::set<std::string> keys_a, keys_b;
  for (auto it = a.begin(); it != a.end(); ++it) keys_a.insert(it.key());
  for (auto it = b.begin(); it != b.end(); ++it) keys_b.insert(it.key());
  EXPECT_EQ(keys_a, keys_b);
  // Equal for both addresses, so the value cannot be the account's own id; that travels in the
  // mail, as does the secret, which is empty here.
  EXPECT_EQ(a["userId"], b["userId"]);
  EXPECT_EQ(a["secret"], "");
  EXPECT_EQ(b["secret"], "");
  // One mail, to the account's address only.
  auto sent = mails(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("To: known@example.test"), std::string::npos);
}

TEST_F(RecoveryTest, RefusesSecretsThatAreWrongStaleSpentOrAnotherUsers) {
  auto ada = signup("ada@example.test", "ada-password-1");
  auto bob = signup("bob@example.test", "bob-password-1");
  auto conn = app().db.lease();
  const auto now = http::unix_now();
  // Dated one second further back than the lifetime, the smallest whole step that makes it stale.
  auto stale = accounts::create_recovery(*conn, ada.id, now - accounts::kRecoverySeconds - 1);
  auto bobs = accounts::create_recovery(*conn, bob.id, now);
  auto first = accounts::create_recovery(*conn, ada.id, now);
  // Ada now has two live secrets, since creating one does not void the one before; the checks at
  // the end depend on both being open.
  auto second = accounts::create_recovery(*conn, ada.id, now);
  EXPECT_NE(first.secret, second.secret);

  struct Case {
    const char* what;
    std::string user_id, secret;
  };
  // Each pair has one thing wrong. Bob's secret and Ada's first one are both live, so they can be
  // refused just for the user id they are sent with.
  for (const auto& c : {Case{"stale", ada.id, stale.secret}, Case{"another user's", ada.id, bobs.secret},
                        Case{"made up", ada.id, std::string(64, 'a')}, Case{"empty", ada.id, ""},
                        Case{"of no user", "no-such-user", first.secret}}) {
    auto r = reset(c.user_id, c.secret, "new-password-2");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 401) << c.what;
  }
  EXPECT_EQ(sign_in_status("ada@example.test", "ada-password-1"), 201);

  // A password the account may not have uses nothing up.
  EXPECT_EQ(reset(ada.id, first.secret, "short")->status, 400);
  EXPECT_EQ(reset(ada.id, first.secret, "new-password-2")->status, 200);
  // Using one secret voids the user's others; another user's stays good.
  EXPECT_EQ(reset(ada.id, second.secret, "new-password-3")->status, 401);
  // Bob's secret was already sent once with Ada's id; that refusal did not spend it.
  EXPECT_EQ(reset(bob.id, bobs.secret, "bob-password-2")->status, 200);
  EXPECT_EQ(sign_in_status("ada@example.test", "new-password-2"), 201);
}

// The reset carries the headers of one of the two sessions, and that session survives while the
// other ends.
TEST_F(RecoveryTest, KeepsTheSessionOfTheWindowThatResets) {
  auto here = signup("ada@example.test", "old-password-1");
  auto elsewhere = here;
  signin(elsewhere);
  auto conn = app().db.lease();
  auto token = accounts::create_recovery(*conn, here.id, http::unix_now());
  EXPECT_EQ(reset(here.id, token.secret, "new-password-2", session_headers(here))->status, 200);
  EXPECT_EQ(get("/v1/account", session_headers(here))->status, 200);
  EXPECT_EQ(get("/v1/account", session_headers(elsewhere))->status, 401);
}

TEST_F(RecoveryTest, MailsLinksOnlyIntoTheApp) {
  signup("ada@example.test");
  for (const std::string url :
       {"https://evil.example/#/recover", "http://localhost:5173.evil.example/#/recover", "velmora://localhostile/",
        "http://localhost:5173/#/recover\r\nBcc: x@y.z", "javascript:alert(1)"}) {
    auto r = ask("ada@example.test", url);
    ASSERT_TRUE(r) << url;
    EXPECT_EQ(r->status, 400) << url;
  }
  EXPECT_EQ(ask("ada@example.test", "velmora://localhost/index.html#/recover")->status, 201);

  // An expiry of 0 is the start of 1970, which gives a fixed text to compare: its colons become
  // %3A and its plus sign %2B.
  accounts::RecoveryToken t{"id", "u1", "abc", 0};
  EXPECT_EQ(accounts::recovery_link("velmora://localhost/index.html#/recover", t),
            "velmora://localhost/index.html#/recover?userId=u1&secret=abc&expire=1970-01-01T00%3A00%3A00.000%2B00%3A00");
  // This address already has a query, so the parameters are joined with & instead of a second
  // question mark. rfind() from position 0 tests for a beginning.
  EXPECT_EQ(accounts::recovery_link("http://localhost:5173/?a=1", t).rfind("http://localhost:5173/?a=1&userId=u1&", 0), 0u);
}

TEST_F(RecoveryTest, SaysSoWhenNoMailCanBeSent) {
  admin({"notify-outbox", "off"});
  signup("ada@example.test");
  // An address with an account and one without get the same 503, so this answer does not tell them
  // apart either.
  for (const auto* email : {"ada@example.test", "nobody@example.test"}) {
    auto r = ask(email);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << email;
  }
}

}  // namespace
}  // namespace velmora::testing
