/*
 * Keeps token counts per organisation and month and decides whether another turn still fits the
 * plan. A turn first reserves an estimate and later settles it with the real cost, which moves the
 * amount from the reservations into the month's usage. The limit is found through the
 * organisation's plan, and the same summary serves both display and the reservation check.
 */
#include "usage/usage.hpp"

#include <cmath>
#include <ctime>

#include "auth/random.hpp"

namespace velmora::usage {

std::string current_month() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m", &tm);
  return buf;
}

// Only what `admin plan` set counts: the organisation's document is the client's to write.
std::string plan_of(store::Conn& conn, const std::string& organisation_id) {
  auto row = conn.one("SELECT plan FROM organisation_plans WHERE organisation_id = ?", {organisation_id});
  return row ? row->text(0) : "free";
}

// An organisation without usage this month reads as 0 used, and a plan name missing from plans
// leaves the limit at 0, which counts as unlimited.
Summary summary(store::Conn& conn, const std::string& organisation_id) {
  Summary s;
  s.account_type = plan_of(conn, organisation_id);
  if (auto row = conn.one("SELECT token_limit FROM plans WHERE name = ?", {s.account_type})) s.token_limit = row->integer(0);
  if (auto row =
          conn.one("SELECT tokens FROM token_usage WHERE organisation_id = ? AND month = ?", {organisation_id, current_month()}))
    s.tokens_used = row->integer(0);
  // Guards the division, too. For 1,500 of 2,000,000 tokens: 1,500,000 / 2,000,000 = 0.75, rounded
  // to 1, then / 10 gives 0.1 percent. Using exactly the limit already throttles.
  if (s.token_limit > 0) {
    // One decimal, as the service reports it.
    s.percentage = std::round(static_cast<double>(s.tokens_used) * 1000.0 / static_cast<double>(s.token_limit)) / 10.0;
    s.throttled = s.tokens_used >= s.token_limit;
  }
  return s;
}

// Here tokens names the stored count and excluded.tokens the new amount, so repeated calls add up;
// set_tokens overwrites instead.
void add_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens) {
  conn.exec(
      "INSERT INTO token_usage (organisation_id, month, tokens) VALUES (?, ?, ?)"
      " ON CONFLICT (organisation_id, month) DO UPDATE SET tokens = tokens + excluded.tokens",
      {organisation_id, current_month(), static_cast<long long>(tokens)});
}

namespace {
constexpr std::int64_t kReservationLifeSeconds = 15 * 60;

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }
}  // namespace

std::string reserve_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens) {
  store::Transaction tx(conn);  // BEGIN IMMEDIATE: no other writer between the check and the insert
  Summary s = summary(conn, organisation_id);
  // Without a limit the check is skipped, but the reservation is still stored, so it counts if a
  // limit is set while the turn runs.
  if (s.token_limit > 0) {
    auto held = conn.one("SELECT COALESCE(SUM(tokens), 0) FROM token_reservations WHERE organisation_id = ? AND created_at > ?",
                         {organisation_id, static_cast<long long>(now_seconds() - kReservationLifeSeconds)});
    // With a limit of 100,000, 90,000 used and 6,000 held, a request for 4,000 just fits and one
    // for 4,001 is refused. Nothing has been written at that point.
    if (s.tokens_used + held->integer(0) + tokens > s.token_limit) return {};
  }
  std::string id = auth::unique_id();
  conn.exec("INSERT INTO token_reservations (id, organisation_id, tokens, created_at) VALUES (?, ?, ?, ?)",
            {id, organisation_id, static_cast<long long>(tokens), static_cast<long long>(now_seconds())});
  tx.commit();
  return id;
}

// Deleting and adding in one transaction keeps a concurrent check from counting the turn twice or
// not at all. The cost goes to the month in which the turn ends, and is recorded even if the
// reservation had already grown too old to count.
void settle_tokens(store::Conn& conn, const std::string& reservation_id, const std::string& organisation_id, std::int64_t spent) {
  store::Transaction tx(conn);
  conn.exec("DELETE FROM token_reservations WHERE id = ?", {reservation_id});
  if (spent > 0) add_tokens(conn, organisation_id, spent);
  tx.commit();
}

void set_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens) {
  conn.exec(
      "INSERT INTO token_usage (organisation_id, month, tokens) VALUES (?, ?, ?)"
      " ON CONFLICT (organisation_id, month) DO UPDATE SET tokens = excluded.tokens",
      {organisation_id, current_month(), static_cast<long long>(tokens)});
}

// The plan is checked before anything is written, so an unknown name changes nothing.
bool set_plan(store::Conn& conn, const std::string& organisation_id, const std::string& plan) {
  if (!conn.one("SELECT 1 FROM plans WHERE name = ?", {plan})) return false;
  store::Transaction tx(conn);
  conn.exec(
      "INSERT INTO organisation_plans (organisation_id, plan) VALUES (?, ?)"
      " ON CONFLICT (organisation_id) DO UPDATE SET plan = excluded.plan",
      {organisation_id, plan});
  // json_set replaces the field or adds it. These copies are for display; limits are worked out
  // from organisation_plans alone.
  conn.exec("UPDATE documents SET data = json_set(data, '$.plan', ?) WHERE collection = 'organisations' AND id = ?",
            {plan, organisation_id});
  conn.exec(
      "UPDATE documents SET data = json_set(data, '$.subscription', ?) WHERE collection = 'user_organisations'"
      " AND organisation_id = ?",
      {plan, organisation_id});
  tx.commit();
  return true;
}

// An unknown name creates a plan; for a known one the new limit applies from the next summary.
void set_plan_limit(store::Conn& conn, const std::string& plan, std::int64_t token_limit) {
  conn.exec(
      "INSERT INTO plans (name, token_limit) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET token_limit = excluded.token_limit",
      {plan, static_cast<long long>(token_limit)});
}

}  // namespace velmora::usage
