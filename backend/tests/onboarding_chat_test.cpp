// POST /api/onboarding/chat: the guided registration conversation.
#include "api/onboarding_chat.hpp"
#include "fixture.hpp"
#include "http/errors.hpp"

namespace velmora::testing {
namespace {

class OnboardingChat : public BackendTest {
 protected:
  // Gives one answer in a conversation and returns the body whatever the status, so a caller can
  // look at the step and reply of a refused answer as well.
  json say(const std::string& session, const std::string& message, int expect_status = 200) {
    auto r = post("/api/onboarding/chat", {{"sessionId", session}, {"message", message}});
    EXPECT_TRUE(r && r->status == expect_status) << (r ? r->body : "no answer");
    return body(r);
  }
};

TEST_F(OnboardingChat, WholeConversationCreatesTheAccount) {
  auto start = post("/api/onboarding/chat", json::object());  // the desktop host sends no answer
  ASSERT_EQ(start->status, 200) << start->body;
  std::string id = body(start)["sessionId"];
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(body(start)["step"], "name");
  EXPECT_FALSE(body(start)["done"].get<bool>());

  // Each wrong answer gets help and the same step; each right one moves on.
  struct Turn {
    const char* message;
    const char* step_after;
  };
  const Turn turns[] = {
      {"   ", "name"},       {"Ann Lee", "email"},           {"ann at acme", "email"}, {"ann@acme.example", "password"},
      {"short", "password"}, {"correct-horse-1", "company"}, {"", "company"},          {"  Acme Corp  ", "done"},
  };
  // Outlives the loop because only the final reply carries the registration checked below.
  json last;
  for (const auto& t : turns) {
    SCOPED_TRACE(t.message);
    last = say(id, t.message);
    EXPECT_EQ(last["sessionId"], id);
    EXPECT_EQ(last["step"], t.step_after);
    EXPECT_FALSE(last.value("reply", "").empty());
  }
  EXPECT_TRUE(last["done"].get<bool>());
  EXPECT_EQ(last["registration"]["email"], "ann@acme.example");
  EXPECT_EQ(last["registration"]["organisationName"], "Acme Corp");

  // Only the e-mail and password are known here; signin() obtains the session. That it works shows
  // the account was stored with the password typed into the chat.
  TestUser u{"", "ann@acme.example", "correct-horse-1", "", "", ""};
  signin(u);
  auto conn = app().db.lease();
  // The chat's answers are not used for the user id: it is read from the account endpoint through
  // the new session, then used to find the membership.
  auto member = conn->one("SELECT data FROM documents WHERE collection = 'user_organisations' AND user_id = ?",
                          {body(get("/v1/account", session_headers(u)))["$id"].get<std::string>()});
  ASSERT_TRUE(member);
  EXPECT_EQ(json::parse(member->text(0))["organisation_name"], "Acme Corp");
  // The conversation is closed once the account exists.
  say(id, "hello again", 404);
}

TEST_F(OnboardingChat, RefusesAnExistingEmailAtItsStep) {
  signup("taken@acme.example");
  std::string id = body(post("/api/onboarding/chat", json::object()))["sessionId"];
  say(id, "Bo");
  // The account was made in lower case, so the match has to ignore case. The refusal is an
  // ordinary 200 reply that stays on the email step, not an HTTP error.
  auto r = say(id, "TAKEN@acme.example");
  EXPECT_EQ(r["step"], "email");
  EXPECT_NE(r["reply"].get<std::string>().find("already an account"), std::string::npos);
}

TEST_F(OnboardingChat, StartChecksTheVerificationAnswer) {
  // Leaving the token out is accepted, as the other tests do, but a token that is present must
  // pass the check.
  auto bad = post("/api/onboarding/chat", {{"captchaToken", "forged"}});
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(body(bad)["code"], "VERIFICATION_FAILED");
  auto web = post("/api/onboarding/chat", {{"captchaToken", "velmora-standin-ffffffffffffffffffffffffffffffff"}});
  EXPECT_EQ(web->status, 200) << web->body;
  say("not-a-session", "Ann", 404);
}

// One client opening conversations without end only recycles its own: others still get theirs,
// and the pool never fills.
TEST(RegistrationConversations, OneClientCannotUseUpEveryonesConversations) {
  // Both callbacks are stubs, so the conversation rules run here without a server or database.
  api::RegistrationConversations desk({[](const std::string&) { return false; },
                                       [](const std::string&, const std::string&, const std::string&, const std::string&) {}});
  auto first = desk.start("10.0.0.1");
  for (std::size_t i = 0; i < api::RegistrationConversations::kMaxOpen + 10; ++i) {
    // Moves the desk's clock so that every conversation has its own start time and "oldest" is
    // never a tie.
    desk.advance_clock(std::chrono::milliseconds(1));
    desk.start("10.0.0.1");
  }
  auto other = desk.start("10.0.0.2");
  // The second client gets in, and can go on, although the first has asked for more than the whole
  // pool.
  EXPECT_EQ(desk.answer(other.session_id, "Bo").step, "email");
  EXPECT_THROW(desk.answer(first.session_id, "Ann"), http::HttpError);  // its oldest went first
}

TEST(RegistrationConversations, IdleConversationsExpireAndAccountRaceAsksAgain) {
  // Captured by reference, so the test can make account creation start failing, or working again,
  // in the middle of a conversation.
  bool taken_later = false;
  api::RegistrationConversations desk({[](const std::string&) { return false; },
                                       [&](const std::string&, const std::string&, const std::string&, const std::string&) {
                                         if (taken_later) throw http::HttpError(409, "taken");
                                       }});
  auto idle = desk.start();
  // One second past the limit, reached by moving the desk's clock instead of sleeping.
  desk.advance_clock(api::RegistrationConversations::kIdle + std::chrono::seconds(1));
  EXPECT_THROW(desk.answer(idle.session_id, "Ann"), http::HttpError);

  auto c = desk.start();
  desk.answer(c.session_id, "Ann");
  desk.answer(c.session_id, "ann@acme.example");
  desk.answer(c.session_id, "correct-horse-1");
  // The address passed its own step, but creating the account now throws 409, as when somebody
  // else registers it in between. The conversation must return to the email step rather than end.
  taken_later = true;
  auto raced = desk.answer(c.session_id, "Acme");
  EXPECT_EQ(raced.step, "email");
  EXPECT_FALSE(raced.done);
  taken_later = false;
  // After the new address the password and company are asked for again, so going back to email
  // repeats the steps after it.
  EXPECT_EQ(desk.answer(c.session_id, "ann2@acme.example").step, "password");
  desk.answer(c.session_id, "correct-horse-2");
  auto done = desk.answer(c.session_id, "Acme");
  EXPECT_TRUE(done.done);
  EXPECT_EQ(done.email, "ann2@acme.example");
}

}  // namespace
}  // namespace velmora::testing
