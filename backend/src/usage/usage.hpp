#pragma once
// Token usage per organisation and calendar month (UTC), and the plans that set the limits.
// Read from the database on every call: the admin command changes plans and usage live.
#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace velmora::usage {

struct Summary {
  std::int64_t tokens_used = 0;
  std::int64_t token_limit = 0;  // 0: no limit
  double percentage = 0;         // may pass 100
  bool throttled = false;
  std::string account_type;
};

/// "YYYY-MM" of now, in UTC.
std::string current_month();

/// The organisation's plan: the one the admin set, else "free".
std::string plan_of(store::Conn& conn, const std::string& organisation_id);

Summary summary(store::Conn& conn, const std::string& organisation_id);

/// Adds to this month's usage (the chat records what each answer cost).
void add_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens);
void set_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens);

/// Sets `tokens` aside for a turn, atomically with the check that this month's usage plus every
/// running turn's reservation plus these still fits the plan's limit. The reservation's id, or
/// empty when it does not fit.
std::string reserve_tokens(store::Conn& conn, const std::string& organisation_id, std::int64_t tokens);
/// Ends a reservation: records what the turn really cost (0 for a turn that did not finish).
void settle_tokens(store::Conn& conn, const std::string& reservation_id, const std::string& organisation_id, std::int64_t spent);

/// Sets the plan; also written into the organisation's document and its memberships, so what
/// the interface reads from Appwrite agrees. False when the plan does not exist.
bool set_plan(store::Conn& conn, const std::string& organisation_id, const std::string& plan);
void set_plan_limit(store::Conn& conn, const std::string& plan, std::int64_t token_limit);

}  // namespace velmora::usage
