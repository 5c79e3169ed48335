// "Which day of the week has the most revenue?": the weekdays of the date column as the split.
// Read before the period rules, which would take "day" and "week" for a series of days or weeks.
#include "agent/question_filters.hpp"

namespace velmora::agent {

namespace {

bool names_weekday(const std::string& words) {
  for (const auto& w : words_of(words))
    if (stem(w) == "weekday") return true;
  return contains_words(words, "day of week") || contains_words(words, "day of the week") ||
         contains_words(words, "days of the week") || contains_words(words, "days of week");
}

}  // namespace

bool read_weekday(const Reading& r, const Profile& p, const std::string& date, bool ranking, bool counts, Question& q) {
  if (!names_weekday(r.lower)) return false;
  // A column of the data that holds the weekdays is read as any other column.
  if (!q.group.empty() && names_weekday(q.group)) return false;
  // "weekend vs weekday" over a Weekend yes/no column is that column.
  for (const auto& c : p.columns)
    if (c.name == q.group && is_flag(c)) return false;
  auto refuse = [&](std::string reason) {
    q.intent = Intent::unknown;
    q.reason = std::move(reason);
    return true;
  };
  if (date.empty()) return refuse("has no date column to tell the days of the week");
  if (!q.group.empty() || !q.within.empty())
    return refuse("can split the figures by the day of the week or by " + q.group + q.within + ", not by both at once");
  if (!q.per.empty()) return refuse("can't split " + q.measure + " per " + q.per + " by the day of the week");
  if (q.agg == Agg::median || q.agg == Agg::percentile || q.agg == Agg::distinct)
    return refuse("can't work out that figure per day of the week");
  int dates = 0;
  for (const auto& c : p.columns) dates += c.kind == ColumnKind::date;
  q.weekday = true;
  q.date = date;
  q.group = dates > 1 ? "Day of week of " + date : "Day of week";
  if (q.measure.empty() && !counts) q.measure = default_measure(p);
  if (q.measure.empty()) q.agg = Agg::count;
  q.intent = ranking ? Intent::top_values : Intent::group_agg;
  return true;
}

}  // namespace velmora::agent
