#pragma once
// From computed figures to words: the answer's Markdown, its rich response and what stands out.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/analyst.hpp"
#include "agent/described.hpp"
#include "agent/question.hpp"
#include "agent/workbench.hpp"

namespace velmora::agent {

struct Composed {
  std::string text;
  json rich;  // RichResponse
};

/// Everything the tools of a turn computed.
struct Analysis {
  Question question;
  const Source* source = nullptr;  // null when the workspace has no sources
  Profile profile;
  std::vector<GroupValue> groups;  // by_group, largest first
  /// within: each value of that column (largest first) with its own groups, largest first.
  std::vector<std::pair<GroupValue, std::vector<GroupValue>>> nested;
  double groups_total = 0;  // sum of the groups' values
  std::size_t groups_before_having =
      0;  // also: absent, how many values the whole has  // how many groups there were before `having` kept some
  MeasureStats stats;
  std::vector<Period> periods;  // the trend asked for, or the side trend of a grouped answer
  /// A trend of several named values side by side ("Online and Retail by quarter"), per value.
  std::vector<std::pair<std::string, std::vector<Period>>> series;
  std::size_t series_of = 0;  // when the series are a column's largest values: how many it has
  std::int64_t rows = 0;
  std::int64_t distinct = 0;
  std::optional<std::pair<std::string, std::string>> range;
  /// First and last day of the whole source's date column, before any narrowing.
  std::optional<std::pair<std::string, std::string>> data_range;
  /// The one figure a question asks for beyond the sum and average: a median, percentile,
  /// minimum, maximum or ratio.
  std::optional<double> figure;
  /// also_measure: its figures, overall and per group (as `stats` and `groups`).
  MeasureStats also_stats;
  std::vector<GroupValue> also_groups;
  /// share_of_whole: the count or total without the question's number bounds.
  std::optional<double> whole;
  /// record: the records with the highest (lowest) measure, as stored, best first.
  std::vector<nlohmann::ordered_json> records;  // the stored field order
  double record_value = 0;                      // the measure of the first one
  std::size_t records_level = 0;                // further records level with the last one shown
  /// rate: how many days (weeks, months, ...) the figure is spread over, and their first and last day.
  double span = 0;
  std::string span_from, span_last;
  /// The workbench source of the question's rows once narrowed (see ToolContext::scoped).
  std::optional<std::size_t> scoped_source;
  /// compare_periods: each period asked with its figure.
  std::vector<std::pair<DayRange, MeasureStats>> compared;
  /// compare_periods split by `group`: each period's groups, in the order of `compared`.
  std::vector<std::vector<GroupValue>> compared_groups;
  /// Every source with its row count, for summaries and for questions nothing answers.
  std::vector<std::pair<const Source*, std::int64_t>> all_sources;
  /// Short profiles of the other columns of the source, for the summary.
  std::vector<std::pair<std::string, MeasureStats>> measures;
  std::vector<std::pair<std::string, std::vector<GroupValue>>> dimensions;
  /// The table the client described for this turn, when the turn answers from its profile.
  const DescribedTable* attached = nullptr;
  /// An answer a tool wrote itself (one that takes whole questions, such as the attached-file
  /// profile); when set it replaces the composed one.
  std::optional<Composed> answer;
  /// What the answer drew on besides the chosen source: {name, id, type, ...} objects.
  json extra_sources = json::array();
  /// A step the tool hands to the user instead of asking for it in words (such as the secure
  /// integration form); null when none.
  json interaction;
  /// A report a tool wrote, for the caller to save with the answer; null otherwise.
  json report;
};

struct Finding {
  std::string title;
  std::string severity;  // "high", "medium", "low"
  std::string tool;
};

/// What stands out in the figures: a group that dominates, a wide gap, a sharp last change.
std::vector<Finding> detect_findings(const Analysis& a, const std::string& tool);

Composed compose(const Analysis& a, const TurnInput& in, const std::vector<Finding>& findings);

/// Questions the source can answer, made from its own columns.
std::vector<std::string> example_questions(const Analysis& a);

/// The label of the last period of the analysis's series when the data ends inside it ("2025-12"),
/// else empty.
std::string incomplete_period(const Analysis& a, Grain grain);

/// "total revenue", "average units", "number of records"
std::string measure_label(const Question& q);
/// A figure of the question's measure as shown: a rate that is a fraction as a percentage.
std::string figure_text(const Question& q, double value);
/// A chart's point and its title's unit: a rate that is a fraction is drawn in percent, " (%)".
double chart_value(const Question& q, double value);
std::string chart_unit(const Question& q);
std::string title_case(std::string s);

}  // namespace velmora::agent
