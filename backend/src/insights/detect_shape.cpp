// Single days far from the usual (median absolute deviation), one segment carrying most of a
// total, and date ranges without rows.
#include <algorithm>
#include <cmath>

#include "agent/format.hpp"
#include "insights/engine.hpp"

namespace velmora::insights {

namespace {

using agent::format_number;
using agent::format_percent;

// Days keeps a slot for every calendar day, so the span decides the memory: 200,000 days at 16
// bytes each are 3.2 MB. One mistyped year could otherwise ask for far more.
constexpr std::int32_t kMaxDays = 200000;  // about 550 years of days: beyond that, dates are not a calendar
constexpr double kOutlierZ = 3.5;          // the usual cut for the modified z-score

/// Per calendar day from the first to the last date: the measure's sum and the row count.
struct Days {
  // Index i stands for the day first + i in both vectors. A day without rows has a sum of 0 as
  // well, so only rows tells "nothing recorded" from "adds up to zero".
  std::int32_t first = 0;
  std::vector<double> sum;
  std::vector<std::int64_t> rows;
};

// Goes over the rows twice: once to find the first and last day, once to fill the slots between
// them. False means no cell in the date column is a day, or the span is too long; out is then left
// as it was.
bool daily(const Table& t, const Shape& s, int measure, Days& out) {
  const Column& d = t.columns()[s.date];
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (std::size_t r = 0; r < t.rows(); ++r)
    if (d.kind[r] == Cell::day) lo = std::min(lo, std::int32_t(d.value[r])), hi = std::max(hi, std::int32_t(d.value[r]));
  // lo > hi is still true when no day was found, and it has to be tested first, because the
  // subtraction would overflow on the starting values.
  if (lo > hi || hi - lo >= kMaxDays) return false;
  out.first = lo;
  out.sum.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
  out.rows.assign(out.sum.size(), 0);
  for (std::size_t r = 0; r < t.rows(); ++r) {
    if (d.kind[r] != Cell::day) continue;
    bool ok = false;
    double v = cell_measure(t, measure, r, ok);
    auto at = static_cast<std::size_t>(std::int32_t(d.value[r]) - lo);
    if (ok) out.sum[at] += v;
    // Counts each dated row, while sum takes only rows whose measure could be read.
    ++out.rows[at];
  }
  return true;
}

}  // namespace

// Looks at the first measure only, so s.measures must not be empty. Each day's total is compared
// with the median day, which a few extreme days hardly move, unlike a mean.
void detect_outliers(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out) {
  const int m = s.measures.front();
  Days days;
  if (!daily(t, s, m, days)) return;
  std::vector<double> values;
  for (std::size_t i = 0; i < days.sum.size(); ++i)
    if (days.rows[i] > 0) values.push_back(days.sum[i]);
  // Fewer than ten days with rows give no dependable idea of a usual day.
  if (values.size() < 10) return;
  double med = median(values);
  std::vector<double> dev;
  double mean_dev = 0;
  for (double v : values) dev.push_back(std::fabs(v - med)), mean_dev += std::fabs(v - med);
  // The factor 1.4826 brings the median absolute deviation to the scale of a standard deviation
  // for normally distributed data; 1.2533 does the same for the mean deviation below.
  double scale = 1.4826 * median(dev);
  // When more than half the days sit on the median, the mean deviation still measures the spread.
  if (scale == 0) scale = 1.2533 * mean_dev / values.size();
  // A scale of 0 means every day has the same total, and with a median of 0 there is no relative
  // distance. Both would divide by zero further down.
  if (scale == 0 || med == 0) return;
  const std::string measure = measure_name(t, m);
  std::vector<Finding> found;
  for (std::size_t i = 0; i < days.sum.size(); ++i) {
    if (days.rows[i] == 0) continue;
    double x = days.sum[i], z = (x - med) / scale, rel = (x - med) / std::fabs(med);
    // A day must be far out both in spread and in size: at least double the median, or at most
    // half of it. With a median of 100 and a scale of 10, a day of 160 has z = 6 but is only 60%
    // above, so it is skipped; 200 and 50 are both reported.
    if (std::fabs(z) <= kOutlierZ || (rel > 0 ? rel < 1.0 : -rel < 0.5)) continue;
    std::string day = day_text(days.first + static_cast<std::int32_t>(i));
    bool high = rel > 0;
    Finding f;
    f.kind = "outlier";
    // The key holds the measure and the day but no amounts, so a later run that finds the same day
    // builds the same key even if its total has changed.
    f.key = "outlier|" + measure + "|" + day;
    f.title = measure + " on " + day + " was " + format_number(x) + ", " + format_percent(std::fabs(rel)) +
              (high ? " above" : " below") + " the daily median of " + format_number(med);
    f.description = "In " + label + ", the rows dated " + day + " (" + std::to_string(days.rows[i]) + ") add up to " +
                    format_number(x) + " of " + measure + ". On the " + std::to_string(values.size()) +
                    " days with rows, the median is " + format_number(med) + ".";
    // The steps differ by direction because a fall to zero is only -100% while a rise has no
    // limit: four times the median is "high", and so is a tenth of it.
    f.severity = high ? (rel >= 3     ? "high"
                         : rel >= 1.5 ? "medium"
                                      : "low")
                      : (-rel >= 0.9   ? "high"
                         : -rel >= 0.7 ? "medium"
                                       : "low");
    f.why = "Its robust z-score (distance from the median in units of the median absolute deviation) is " +
            format_number(std::round(z * 10) / 10) +
            "; days beyond 3.5 that also differ from the median by half or more are reported.";
    f.actions = {"Open the rows of " + day + " in " + label + " and check for duplicates or unusual orders.",
                 "Compare " + day + " with the same weekday in the weeks around it.",
                 "Ask the agent what made up " + measure + " on " + day + "."};
    f.figures = {{"measure", measure},   {"day", day},
                 {"value", x},           {"median", med},
                 {"zScore", z},          {"deviationPercent", std::round(rel * 1000) / 10},
                 {"rows", days.rows[i]}, {"daysCompared", values.size()}};
    f.strength = std::fabs(z);
    found.push_back(std::move(f));
  }
  // Findings were added in date order and the sort is stable, so of equally strong days the
  // earlier ones stay among the three kept.
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.strength > b.strength; });
  if (found.size() > 3) found.resize(3);
  for (auto& f : found) out.push_back(std::move(f));
}

// Gives at most one finding per segment column, for the value with the largest sum of the first
// measure.
void detect_concentration(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out) {
  const int m = s.measures.front();
  const std::string measure = measure_name(t, m);
  for (int seg : s.segments) {
    const Column& c = t.columns()[seg];
    std::vector<double> sums(c.texts.size(), 0.0);
    for (std::size_t r = 0; r < t.rows(); ++r) {
      // For text cells the value is an index into c.texts; a negative one has no text and no slot
      // in sums.
      if (c.kind[r] != Cell::text || c.value[r] < 0) continue;
      bool ok = false;
      double v = cell_measure(t, m, r, ok);
      if (ok) sums[static_cast<std::size_t>(c.value[r])] += v;
    }
    double total = 0;
    std::size_t carrying = 0;
    bool negative = false;
    for (double v : sums) total += v, carrying += v > 0, negative |= v < 0;
    // Shares of a total mean little when some parts are negative, or when there are only two.
    if (negative || total <= 0 || carrying < 3) continue;
    // Sorts indices rather than the sums, so each position still leads to its text in c.texts.
    std::vector<std::size_t> order(sums.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
    // order[1] exists because at least three values carry something. Sums of 600, 250 and 150 give
    // a share of 0.6, a second share of 0.25 and severity "low".
    double top = sums[order[0]], share = top / total, second = sums[order[1]] / total;
    if (share < 0.5) continue;
    const std::string& value = c.texts[order[0]];
    Finding f;
    f.kind = "concentration";
    f.key = "concentration|" + measure + "|" + c.name + "|" + value;
    f.title = c.name + " " + value + " carries " + format_percent(share) + " of " + measure + ": " + format_number(top) + " of " +
              format_number(total);
    f.description = "In " + label + ", " + c.name + " " + value + " accounts for " + format_number(top) + " of the " +
                    format_number(total) + " " + measure + " (" + format_percent(share) + "). The next largest, " +
                    c.texts[order[1]] + ", has " + format_percent(second) + "; " + std::to_string(carrying) + " " + c.name +
                    " values have any.";
    f.severity = share >= 0.8 ? "high" : share >= 0.65 ? "medium" : "low";
    f.why = "One " + c.name + " value carries more than half of the total " + measure + " across all rows (" +
            format_percent(share) + "), so a change in it moves the whole business.";
    f.actions = {"Review how dependent " + measure + " is on " + value + " and what would happen if it slowed.",
                 "Look at which other " + c.name + " values could grow.", "Ask the agent for " + measure + " by " + c.name + "."};
    f.figures = {{"measure", measure},
                 {"segmentColumn", c.name},
                 {"segment", value},
                 {"value", top},
                 {"total", total},
                 {"sharePercent", std::round(share * 1000) / 10},
                 {"next", c.texts[order[1]]},
                 {"nextSharePercent", std::round(second * 1000) / 10},
                 {"values", carrying}};
    // A share between 0.5 and 1, whereas detect_outliers stores a z-score above 3.5 here, so
    // strengths of different kinds are not on one scale.
    f.strength = share;
    out.push_back(std::move(f));
  }
}

// Needs only which days have rows, so it passes -1 as the measure and never reads the sums.
void detect_gaps(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out) {
  Days days;
  if (!daily(t, s, -1, days)) return;
  std::vector<std::int32_t> present;
  for (std::size_t i = 0; i < days.rows.size(); ++i)
    if (days.rows[i] > 0) present.push_back(days.first + static_cast<std::int32_t>(i));
  if (present.size() < 10) return;
  std::vector<double> steps;
  for (std::size_t i = 1; i < present.size(); ++i) steps.push_back(present[i] - present[i - 1]);
  // The limit follows the rhythm of the data but is at least a week: daily rows allow steps of up
  // to 7 days, weekly rows up to 35.
  double usual = median(steps), limit = std::max(7.0, 5 * usual);
  std::vector<Finding> found;
  for (std::size_t i = 1; i < present.size(); ++i) {
    std::int32_t step = present[i] - present[i - 1];
    if (step <= limit) continue;
    // The gap excludes the days with rows on either side. Rows on 1 and 9 March are 8 days apart,
    // so the gap runs from 2 to 8 March and 7 days are missing.
    std::int32_t from = present[i - 1] + 1, to = present[i] - 1, missing = step - 1;
    Finding f;
    f.kind = "gap";
    f.key = "gap|" + day_text(from) + "|" + day_text(to);
    f.title = "No rows in " + label + " for " + std::to_string(missing) + " days, from " + day_text(from) + " to " + day_text(to);
    f.description = label + " has rows on " + day_text(present[i - 1]) + " and again on " + day_text(present[i]) +
                    ", and none in between. Its dated rows are usually " + format_number(usual) + " day" +
                    (usual == 1 ? "" : "s") + " apart.";
    f.severity = missing >= 30 ? "high" : missing >= 14 ? "medium" : "low";
    f.why = "A run of " + std::to_string(missing) + " days without rows is more than " + format_number(limit) +
            " days, the longest break the usual spacing of the dates allows.";
    f.actions = {"Check whether the import or sync of " + label + " missed " + day_text(from) + " to " + day_text(to) + ".",
                 "If the business was closed, note it so totals for the period are read correctly.",
                 "Re-import or re-sync the missing range."};
    f.figures = {{"from", day_text(from)}, {"to", day_text(to)}, {"missingDays", missing}, {"usualSpacingDays", usual}};
    f.strength = missing;
    found.push_back(std::move(f));
  }
  // The longest gaps come first, and at most three are passed on.
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.strength > b.strength; });
  if (found.size() > 3) found.resize(3);
  for (auto& f : found) out.push_back(std::move(f));
}

}  // namespace velmora::insights
