// What stands out in the figures of a turn: a group that dominates or trails far behind, a sharp
// change in the latest period, a record far above the average.
#include <cmath>
#include <set>

#include "agent/answer.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

std::vector<Finding> detect_findings(const Analysis& a, const std::string& tool) {
  std::vector<Finding> out;
  const Question& q = a.question;
  std::string label = measure_label(q);
  const bool additive = (q.agg == Agg::sum || q.agg == Agg::count) && q.per.empty();
  // Groups kept by a bound on their figure are not the whole, so no share of it is said.
  const bool whole = !q.having && q.distinct_of.empty();
  if (a.groups.size() >= 3 && a.groups_total > 0 && additive && whole) {
    const auto& top = a.groups.front();
    double share = top.value / a.groups_total;
    double fair = 1.0 / static_cast<double>(a.groups.size());
    if (share >= 0.4 || share >= fair * 2)
      out.push_back(
          {top.group + " accounts for " + format_percent(share) + " of the " + label, share >= 0.6 ? "high" : "medium", tool});
    const auto& bottom = a.groups.back();
    if (bottom.value > 0 && top.value / bottom.value >= 3)
      out.push_back({bottom.group + " trails with " + format_number(bottom.value) + ", " +
                         format_percent(bottom.value / top.value) + " of " + top.group + "'s " + label,
                     "medium", tool});
  }
  if (a.groups.size() >= 3 && !additive && whole) {
    const auto& top = a.groups.front();
    const auto& bottom = a.groups.back();
    if (bottom.value > 0 && top.value / bottom.value >= 1.5)
      out.push_back({"The " + label + " of " + top.group + " is " + format_number(top.value / bottom.value) + " times that of " +
                         bottom.group,
                     "medium", tool});
  }
  if (a.periods.size() >= 3) {
    const auto& last = a.periods.back();
    const auto& prev = a.periods[a.periods.size() - 2];
    // Beside an average, the periods' totals of a score or a duration mean nothing; nor are two
    // months with a gap between them the one after the other.
    const bool own = q.intent == Intent::trend || q.intent == Intent::explain;
    auto month_index = [](const std::string& label) {
      return label.size() == 7 && label[4] == '-' ? std::stoi(label.substr(0, 4)) * 12 + std::stoi(label.substr(5, 2)) : -1;
    };
    const bool adjacent = month_index(last.label) < 0 || month_index(last.label) == month_index(prev.label) + 1;
    static const std::set<std::string> unsummed = {"score",      "rating", "satisfaction", "csat",  "nps",      "percent",
                                                   "percentage", "pct",    "rate",         "ratio", "age",      "margin",
                                                   "minute",     "second", "hour",         "day",   "duration", "temperature"};
    bool summed = true;
    for (const auto& w : words_of(q.measure)) summed = summed && !unsummed.count(stem(w));
    if (prev.value > 0 && adjacent && (own || q.agg == Agg::sum || q.agg == Agg::count || summed)) {
      double change = (last.value - prev.value) / prev.value;
      // The question's own series is its figure per period; beside any other answer the periods
      // are the totals by the first date column, and a date that says what it dates ("Hire Date")
      // is named, or "salary rose" would read as pay.
      const bool own_series = q.intent == Intent::trend || q.intent == Intent::explain;
      std::string what = own_series && !q.per.empty()               ? title_case(label)
                         : q.measure.empty() || q.agg == Agg::count ? "The number of records"
                                                                    : title_case(phrase(q.measure));
      if (!own_series)
        if (auto date = first_date(a.profile); !date.empty()) {
          bool own = false;
          for (const auto& w : words_of(date)) own = own || (w != "date" && w != "day" && w != "time");
          if (own)
            what = (q.measure.empty() || q.agg == Agg::count ? "The number of records" : "Total " + phrase(q.measure)) + " by " +
                   phrase(date);
        }
      // A period the data ends inside is compared as it stands, and said to be incomplete.
      bool open = !incomplete_period(a, q.intent == Intent::trend ? q.grain : Grain::month).empty();
      std::string note = open ? " (" + last.label + " is incomplete in the data)" : "";
      if (change <= -0.2)
        out.push_back({what + " fell " + format_percent(-change) + " in " + last.label + " against " + prev.label + note,
                       open ? "low" : "high", tool});
      else if (change >= 0.2)
        out.push_back({what + " rose " + format_percent(change) + " in " + last.label + " against " + prev.label + note,
                       open ? "low" : "medium", tool});
    }
  }
  // Said against the average record: beside an average per day it would read as against that one.
  if (a.stats.count >= 10 && a.stats.avg > 0 && a.stats.max >= a.stats.avg * 5)
    out.push_back({"The largest " + phrase(q.measure) + " (" + format_number(a.stats.max) + ") is " +
                       format_number(a.stats.max / a.stats.avg) + " times the average record's",
                   "low", tool});
  if (out.size() > 5) out.resize(5);
  return out;
}

}  // namespace velmora::agent
