#pragma once
// The analyst's report-writing ability: a business report over one data source for the period a
// request names, with the figures of the period before it, the top segments, what stands out and
// what to do next. Every figure comes from the stored rows; a period without rows gives no report.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/workbench.hpp"

namespace velmora::agent {

using nlohmann::json;

/// The request asks for a report to be written ("Create a report of last month's sales").
bool asks_for_report(const std::string& question);

struct WrittenReport {
  /// The report object (title, period, summary, components, insights, recommendations), or
  /// null when there was nothing to report on.
  json report;
  /// The answer: the report as Markdown, or why there is none.
  std::string markdown;
  std::string source_name;
  std::int64_t records = 0;  // rows of the period
};

WrittenReport write_report(const std::string& question, const std::vector<Source>& sources);

/// The report object as Markdown, the way the Reports screen renders it.
std::string report_markdown(const json& report);

}  // namespace velmora::agent
