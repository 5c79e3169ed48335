#pragma once
// The insight engine: detectors over one data source's rows. Each finding carries its figures,
// computed from the rows; the texts state those figures and nothing else.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "insights/table.hpp"

namespace velmora::insights {

using nlohmann::json;

struct Finding {
  std::string kind;   // "change", "outlier", "trend", "concentration", "gap"
  std::string key;    // stable identity within the source; hashed into the fingerprint
  std::string title;  // states the number
  std::string description;
  std::string severity;  // "high", "medium", "low"
  std::string why;       // evidence_json.whyGenerated
  std::vector<std::string> actions;
  json figures = json::object();
  double strength = 0;  // orders findings of one kind: the larger, the more telling
};

/// What the detectors work on: one source's columns, chosen from its rows.
struct Shape {
  int date = -1;              // column index of the date
  std::vector<int> measures;  // numeric columns, at most two; empty: rows are counted
  std::vector<int> segments;  // text columns with 2 to 50 distinct values, at most three
};

Shape shape_of(const Table& table);

/// Every detector over one source. `label` names the source in the texts.
std::vector<Finding> detect(const Table& table, const std::string& label);

// The detectors one by one (detect runs them all).
void detect_changes(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out);
void detect_outliers(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out);
void detect_trends(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out);
void detect_concentration(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out);
void detect_gaps(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out);

// Shared by the detectors.
std::string measure_name(const Table& t, int measure);  // "Rows" for a count
double cell_measure(const Table& t, int measure, std::size_t row, bool& ok);
double median(std::vector<double> v);
/// "+12.5%" / "-40%" of a fraction.
std::string signed_percent(double fraction);

enum class Grain { week, month };
std::int32_t period_of(std::int32_t day, Grain g);
std::int32_t period_first_day(std::int32_t period, Grain g);
std::int32_t period_last_day(std::int32_t period, Grain g);
/// "November 2025", "the week of 2025-03-10".
std::string period_label(std::int32_t period, Grain g);
/// "2025-11", "2025-W46"
std::string period_code(std::int32_t period, Grain g);

}  // namespace velmora::insights
