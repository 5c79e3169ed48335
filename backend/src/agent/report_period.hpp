#pragma once
// The period a report request names ("last month", "Q3 2025", "2024", "from 2025-01-01 to
// 2025-03-31") and the one before it, against which the report measures change. Relative
// periods follow the data, as the analyst's other answers do: "last month" is the latest month
// the data has, not the calendar's.
#include <optional>
#include <string>

namespace velmora::agent {

struct ReportPeriod {
  std::string label;     // "March 2025", "Q1 2025", "2025", "2025-01-01 to 2025-03-31"
  std::string from, to;  // ISO days, both inclusive
  std::string previous_label;
  std::string previous_from, previous_to;
};

/// The period of the request; `latest_day` is the last ISO day in the data. Without a named
/// period the report covers the month of the latest day. nullopt for an unreadable latest day.
std::optional<ReportPeriod> report_period(const std::string& question, const std::string& latest_day);

/// "2025-03-14" (or with slashes) as an ISO day, checked; nullopt for anything else.
std::optional<std::string> iso_day(const std::string& text);

}  // namespace velmora::agent
