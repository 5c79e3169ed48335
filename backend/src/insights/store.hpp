#pragma once
// Running the engine over an organisation's stored rows and keeping what it finds. A finding
// met again (same fingerprint) raises its occurrence count and detection time instead of
// adding an insight.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "insights/table.hpp"
#include "store/db.hpp"

namespace velmora::insights {

using nlohmann::json;

struct SourceRows {
  std::string id;     // integration id, with "::endpoint" when the rows name one
  std::string label;  // what the texts call it
  Table table;
};

/// The organisation's stored rows ("integration_data"), one table per integration and endpoint.
/// Sources switched off in the user's registry, or kept out of the AI Feed, are left out.
std::vector<SourceRows> load_sources(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);

struct RunResult {
  int created = 0;
  int repeated = 0;
  std::int64_t rows = 0;
};

/// Runs every detector over every source and stores the findings.
RunResult generate(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);

/// The daily run: when the last run is a day old or more and "ai_feed_enabled" is not false.
/// Returns whether it ran.
bool run_if_due(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);

/// Newest detection first.
json list(store::Conn& conn, const std::string& organisation_id, int limit);
/// One insight in the API's form; null when it is not the organisation's.
json find(store::Conn& conn, const std::string& organisation_id, const std::string& id);

/// "sha256(text)" cut to 32 hex digits.
std::string fingerprint_of(const std::string& text);

}  // namespace velmora::insights
