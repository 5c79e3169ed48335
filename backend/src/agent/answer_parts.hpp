#pragma once
// The pieces every kind of answer is built from.
#include <string>
#include <utility>
#include <vector>

#include "agent/answer.hpp"

namespace velmora::agent {

std::string agg_word(Agg agg);
std::string kind_name(ColumnKind k);
std::string grain_name(Grain g);
std::string filter_text(const Filter& f);
/// The source's name with the question's filters and period: "sales (Region: North; March 2025)".
/// `bounds` false: without the number bounds ("Revenue over 1,000").
std::string source_name(const Analysis& a, bool bounds = true, bool period = true);
/// share_of_whole: the bounded figure as a part of the whole, as the answer's first line ("" when
/// there is no whole to take it of).
std::string share_line(const Analysis& a, double part, const std::string& what);
/// rate: the figure spread over the span's days (weeks, ...) as the whole answer, or "" otherwise.
std::string rate_text(const Analysis& a, double total, const std::string& what);
json metric(const std::string& title, const std::string& value, const std::string& description = {});
json chart(const std::string& title, const std::vector<std::pair<std::string, double>>& points);
/// A table column named like a stored-row field gets a suffix, so the view keeps the table.
std::string table_column(const std::string& name);
std::string truncation_note(const Analysis& a);
std::string findings_text(const std::vector<Finding>& findings);
json rich(const std::string& title, const std::string& summary, json components);

/// The figures per value of `group` (answer_groups.cpp).
Composed grouped(const Analysis& a, const std::vector<Finding>& findings);
Composed trend(const Analysis& a, const std::vector<Finding>& findings);
Composed compared(const Analysis& a);
/// within: the groups ranked inside each value of the splitting column.
Composed nested_groups(const Analysis& a, const std::vector<Finding>& findings);
/// record: the records with the highest (lowest) measure, in a table.
Composed records_text(const Analysis& a);
Composed counts(const Analysis& a, const std::vector<Finding>& findings);
Composed summary(const Analysis& a, const TurnInput& in, const std::vector<Finding>& findings);

}  // namespace velmora::agent
