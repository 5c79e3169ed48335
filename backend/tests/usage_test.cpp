// GET /api/ai/usage and the admin commands that steer it, plus injected faults.
#include <atomic>
#include <thread>

#include "fixture.hpp"

namespace velmora::testing {
namespace {

class Usage : public BackendTest {
 protected:
  // The status check does not stop the test, so the body comes back for refusals too and callers
  // can look at its error code.
  json usage(const TestUser& u, const std::string& org, int expect_status = 200) {
    auto r = get("/api/ai/usage?organisationId=" + org, jwt_headers(u));
    EXPECT_EQ(r->status, expect_status) << r->body;
    return body(r);
  }
};

TEST_F(Usage, FollowsPlanAndUsage) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  auto fresh = usage(u, org);
  EXPECT_EQ(fresh["tokensUsed"], 0);
  EXPECT_EQ(fresh["tokenLimit"], 100000);
  EXPECT_EQ(fresh["percentage"], 0);
  EXPECT_EQ(fresh["throttled"], false);
  EXPECT_EQ(fresh["accountType"], "free");

  struct Case {
    std::vector<std::string> command;
    std::int64_t used, limit;
    double percentage;
    bool throttled;
    const char* plan;
  };
  // The cases build on each other and must stay in order: usage set to 150000 by the fifth carries
  // into the plan cases, where 150000 of 2000000 gives 7.5. The second pins the rounding of a
  // half: 3.25 becomes 3.3. Reaching the limit exactly already throttles (150000 of 150000), while
  // a limit of 0 reports 0 percent and never throttles, although tokens were used.
  std::vector<Case> cases = {
      {{"usage", org, "3207"}, 3207, 100000, 3.2, false, "free"},  // one decimal, as the service rounds
      {{"usage", org, "3250"}, 3250, 100000, 3.3, false, "free"},
      {{"usage", org, "5"}, 5, 100000, 0.0, false, "free"},
      {{"usage", org, "90000"}, 90000, 100000, 90.0, false, "free"},
      {{"usage", org, "150000"}, 150000, 100000, 150.0, true, "free"},
      {{"plan", org, "pro"}, 150000, 2000000, 7.5, false, "pro"},
      {{"plan-limit", "pro", "150000"}, 150000, 150000, 100.0, true, "pro"},
      {{"plan-limit", "pro", "0"}, 150000, 0, 0.0, false, "pro"},
  };
  for (const auto& c : cases) {
    std::string out;
    // A failed command stops the test here, because each later case would then be checked against
    // the wrong state.
    ASSERT_EQ(admin(c.command, &out), 0) << out;
    auto s = usage(u, org);
    EXPECT_EQ(s["tokensUsed"], c.used) << c.command[0];
    EXPECT_EQ(s["tokenLimit"], c.limit) << c.command[0];
    EXPECT_DOUBLE_EQ(s["percentage"].get<double>(), c.percentage) << c.command[0];
    EXPECT_EQ(s["throttled"], c.throttled) << c.command[0];
    EXPECT_EQ(s["accountType"], c.plan) << c.command[0];
  }
  // The organisation's document follows the plan, so Appwrite readers agree.
  auto doc = get(documents_path("organisations") + "/" + org, session_headers(u));
  // The last plan command chose pro; the plan-limit commands after it changed the limit but not
  // the plan's name.
  EXPECT_EQ(body(doc)["plan"], "pro");
  EXPECT_NE(admin({"plan", org, "no-such-plan"}), 0);
}

// The plan decides the token limit, so a client must not choose it: neither when it creates the
// organisation nor in an owner's update, on the organisation or on the membership.
TEST_F(Usage, TheClientNeverChoosesThePlan) {
  auto u = signup("ann@example.com");
  auto o = post(documents_path("organisations"),
                {{"documentId", "org1"}, {"data", {{"name", "Acme"}, {"plan", "business"}, {"status", "suspended"}}}},
                session_headers(u));
  ASSERT_EQ(o->status, 201) << o->body;
  // The create request is accepted with 201 and the client's plan and status are replaced, not
  // refused, so a client that sends these fields still gets its organisation.
  EXPECT_EQ(body(o)["plan"], "free");
  EXPECT_EQ(body(o)["status"], "active");
  auto m = post(documents_path("user_organisations"),
                {{"documentId", "unique()"},
                 {"data", {{"user_id", u.id}, {"organisation_id", "org1"}, {"role", "owner"}, {"subscription", "business"}}}},
                session_headers(u));
  ASSERT_EQ(m->status, 201) << m->body;
  // The membership carries a subscription field of its own, which would be a second way to claim a
  // plan if it were stored as sent.
  EXPECT_EQ(body(m)["subscription"], "free");
  auto path = documents_path("organisations") + "/org1";

  struct Step {
    std::vector<std::string> admin;  // run first, when not empty
    json update;
    const char* plan;
    std::int64_t limit;
  };
  // The first update tries to raise the plan and change the status. The second comes after an
  // admin has moved the organisation to pro and sends "free", which shows that the client's value
  // is ignored downwards as well and that an ordinary rename does not reset the plan.
  std::vector<Step> steps = {
      {{}, {{"plan", "business"}, {"status", "x"}}, "free", 100000},
      {{"plan", "org1", "pro"}, {{"name", "Acme Ltd"}, {"plan", "free"}}, "pro", 2000000},
  };
  for (const auto& step : steps) {
    if (!step.admin.empty()) ASSERT_EQ(admin(step.admin), 0);
    auto r = patch(path, {{"data", step.update}}, session_headers(u));
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(body(r)["plan"], step.plan) << step.update.dump();
    EXPECT_EQ(body(r)["status"], "active");
    // The limit is read back through the usage route, so the check covers what is enforced as well
    // as what the document says.
    auto s = usage(u, "org1");
    EXPECT_EQ(s["accountType"], step.plan);
    EXPECT_EQ(s["tokenLimit"], step.limit);
  }
}

// Turns that start together cannot all spend the same remaining tokens: each sets its tokens
// aside before it runs, so the month's usage never passes the limit however many race.
TEST_F(Usage, ConcurrentTurnsNeverPassTheLimit) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
  // This leaves 3000 tokens below the free plan's limit of 100000, and the final usage must land
  // above 97000 and at or below 100000.
  ASSERT_EQ(admin({"usage", org, "97000"}), 0);  // room for a turn or two, not for thirty
  std::vector<std::thread> turns;
  std::atomic<int> answered{0}, refused{0};
  for (int i = 0; i < 30; ++i)
    turns.emplace_back([&] {
      // Each thread makes its own client, so the requests really overlap instead of queueing on
      // one connection.
      auto c = client();
      c->set_read_timeout(60, 0);
      auto r = c->Post("/api/ai/chat", jwt_headers(u), json{{"message", "How is revenue doing?"}}.dump(), "application/json");
      // A lost connection, another status or another error code raises neither counter, so the sum
      // of 30 checked below fails if a single turn ends in an unexpected way.
      if (r && r->status == 200) ++answered;
      else if (r && r->status == 402 && body(r)["code"] == "AI_CREDITS_EXHAUSTED") ++refused;
    });
  // The threads hold references to the counters and the user, so all of them must finish before
  // these are read or go out of scope.
  for (auto& t : turns) t.join();
  // Without this, a server that refused every turn would also stay under the limit and pass.
  EXPECT_GE(answered.load(), 1);
  EXPECT_EQ(answered + refused, 30);
  auto s = usage(u, org);
  EXPECT_LE(s["tokensUsed"].get<std::int64_t>(), 100000) << answered << " turns answered";
  EXPECT_GT(s["tokensUsed"].get<std::int64_t>(), 97000);
  auto conn = app().db.lease();
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM token_reservations")->integer(0), 0);  // every reservation settled
}

TEST_F(Usage, OnlyForMembers) {
  auto a = signup("ann@example.com");
  auto b = signup("bob@example.com");
  auto org = onboard(a, "Acme");
  // The three refusals differ in cause: a signed-in user who is not a member, a member who names
  // no organisation, and a request with no credentials at all.
  EXPECT_EQ(usage(b, org, 403)["code"], "FORBIDDEN");
  EXPECT_EQ(usage(a, "", 400)["code"], "ORGANISATION_REQUIRED");
  EXPECT_EQ(get("/api/ai/usage?organisationId=" + org)->status, 401);
}

TEST_F(Usage, InjectedFaultsAnswerInTheFormOfTheirPath) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  // With "--times 1" the fault answers one request and is then gone, which the second usage call
  // confirms with a 200.
  ASSERT_EQ(admin({"fault", "/api/ai/usage", "503", "UPSTREAM_DOWN", "Usage is down", "--times", "1"}), 0);
  auto failed = usage(u, org, 503);
  EXPECT_EQ(failed["error"], "Usage is down");
  EXPECT_EQ(failed["code"], "UPSTREAM_DOWN");
  usage(u, org, 200);  // used up

  // No count is given here, so this fault stays in force until fault-clear removes it.
  ASSERT_EQ(admin({"fault", "/v1/account", "500", "general_unknown", "--method", "GET"}), 0);
  auto r = get("/v1/account", session_headers(u));
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(body(r)["type"], "general_unknown");
  // The two path families shape errors differently: under /api the text code is in "code" and the
  // message in "error", while under /v1 the text code is in "type" and "code" holds the numeric
  // status.
  EXPECT_EQ(body(r)["code"], 500);
  EXPECT_EQ(patch("/v1/account/name", {{"name", "N"}}, session_headers(u))->status, 200);  // other paths untouched
  ASSERT_EQ(admin({"fault-clear"}), 0);
  EXPECT_EQ(get("/v1/account", session_headers(u))->status, 200);

  std::string out;
  // A fault with status 200 is turned down with exit status 2 and the usage text, so no fault is
  // left behind.
  EXPECT_EQ(admin({"fault", "/api/x", "200", "OK"}, &out), 2);
  EXPECT_NE(out.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
