// Changes from one period to the next, by segment, and broken trends: both over the complete
// weeks and months of a source's dates.
#include <algorithm>
#include <cmath>

#include "agent/format.hpp"
#include "insights/engine.hpp"

namespace velmora::insights {

namespace {

using agent::format_number;
using agent::format_percent;

constexpr double kMinChange = 0.2;    // a move of a fifth or more is worth a card
constexpr double kMinShare = 0.05;    // segments smaller than this share of the total are noise
constexpr std::int64_t kMinRows = 3;  // rows the earlier period needs
constexpr std::size_t kPerGroup = 3;  // findings kept per grain and measure

// Both ends are included, so a span holds last - first + 1 periods. When ok is false the two
// numbers must not be used.
struct Span {
  std::int32_t first = 0, last = 0;  // periods, both complete
  bool ok = false;
};

/// The complete periods of the dates: a period counts when the dates cover it from its first
/// day (or before) to its last day (or after).
Span complete_periods(std::int32_t min_day, std::int32_t max_day, Grain g) {
  // Dates from 4 July to 30 November by month: July starts before the first date, so first moves
  // on to August, while November ends on the last date and stays, which leaves four months. Dates
  // inside a single incomplete period push first past last, and ok stays false.
  Span s;
  s.first = period_of(min_day, g);
  if (period_first_day(s.first, g) < min_day) ++s.first;
  s.last = period_of(max_day, g);
  if (period_last_day(s.last, g) > max_day) --s.last;
  s.ok = s.last >= s.first;
  return s;
}

// False when no cell in the date column is a day; lo and hi then keep the caller's values.
bool day_range(const Table& t, const Shape& s, std::int32_t& lo, std::int32_t& hi) {
  const Column& d = t.columns()[s.date];
  bool any = false;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    if (d.kind[r] != Cell::day) continue;
    auto v = static_cast<std::int32_t>(d.value[r]);
    if (!any) lo = hi = v, any = true;
    lo = std::min(lo, v), hi = std::max(hi, v);
  }
  return any;
}

/// Sums and row counts of a measure per segment and period: [segmentation][code * n + period].
struct Grid {
  // Entry 0 of sum and rows is the whole table, and entry k + 1 belongs to s.segments[k]. Each
  // inner vector is flat: with n = 4, code 2 in period 1 sits at 2 * 4 + 1 = 9.
  std::int32_t first = 0;
  std::size_t n = 0;
  std::vector<std::vector<double>> sum;
  std::vector<std::vector<std::int64_t>> rows;
};

// Fills all segment columns in one pass over the rows. first and last are both included, and last
// must not be below first, or n would be wrong.
Grid grid(const Table& t, const Shape& s, int measure, Grain g, std::int32_t first, std::int32_t last) {
  Grid out;
  out.first = first;
  out.n = static_cast<std::size_t>(last - first + 1);
  const auto& cols = t.columns();
  out.sum.emplace_back(out.n, 0.0), out.rows.emplace_back(out.n, 0);
  for (int seg : s.segments)
    out.sum.emplace_back(cols[seg].texts.size() * out.n, 0.0), out.rows.emplace_back(cols[seg].texts.size() * out.n, 0);
  const Column& d = cols[s.date];
  // Month numbers of consecutive rows repeat; remembering the last day saves the calendar sum.
  std::int32_t last_day = INT32_MIN, last_period = 0;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    if (d.kind[r] != Cell::day) continue;
    auto day = static_cast<std::int32_t>(d.value[r]);
    if (day != last_day) last_day = day, last_period = period_of(day, g);
    // Rows in the incomplete periods at either end are dropped, since a half-filled month would
    // look like a fall.
    if (last_period < first || last_period > last) continue;
    bool ok = false;
    double v = cell_measure(t, measure, r, ok);
    // A row without a readable measure is not counted either, so rows tells how many values stand
    // behind each sum.
    if (!ok) continue;
    auto p = static_cast<std::size_t>(last_period - first);
    out.sum[0][p] += v, ++out.rows[0][p];
    for (std::size_t k = 0; k < s.segments.size(); ++k) {
      const Column& c = cols[s.segments[k]];
      // Such a row is already in the total, so the values of a segment column can add up to less
      // than entry 0.
      if (c.kind[r] != Cell::text || c.value[r] < 0) continue;
      std::size_t at = static_cast<std::size_t>(c.value[r]) * out.n + p;
      out.sum[k + 1][at] += v, ++out.rows[k + 1][at];
    }
  }
  return out;
}

// Ignores the sign, so a fall and a rise of the same size rank alike: 0.42 either way is "medium".
std::string severity_of_change(double c) {
  double a = std::fabs(c);
  return a >= 0.5 ? "high" : a >= 0.3 ? "medium" : "low";
}

}  // namespace

// Compares the last complete period with the one before it, for the whole table and for every
// segment value, per measure and grain. Earlier periods serve only to judge whether such a move is
// normal for the series.
void detect_changes(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out) {
  std::int32_t lo = 0, hi = 0;
  if (!day_range(t, s, lo, hi)) return;
  const auto& cols = t.columns();
  for (Grain g : {Grain::month, Grain::week}) {
    Span span = complete_periods(lo, hi, g);
    // At least two complete periods are needed; with one, n - 2 below would wrap around.
    if (!span.ok || span.last - span.first < 1) continue;
    const char* unit = g == Grain::month ? "month" : "week";
    for (int m : s.measures) {
      Grid grid_ = grid(t, s, m, g, span.first, span.last);
      const std::size_t n = grid_.n, cur = n - 1, prev = n - 2;
      const auto& total = grid_.sum[0];
      std::vector<Finding> found;
      for (std::size_t k = 0; k < grid_.sum.size(); ++k) {
        // The whole table is treated as a segmentation with a single value, so the same loop body
        // serves both cases.
        std::size_t values = k == 0 ? 1 : cols[s.segments[k - 1]].texts.size();
        for (std::size_t code = 0; code < values; ++code) {
          const double* series = grid_.sum[k].data() + code * n;
          const std::int64_t* rows = grid_.rows[k].data() + code * n;
          double a = series[prev], b = series[cur];
          // The earlier sum is the divisor and must be positive. The row minimum applies only to
          // the earlier period, so a segment that vanishes is still reported, as a change of
          // -100%.
          if (a <= 0 || rows[prev] < kMinRows || total[prev] <= 0) continue;
          double share = a / total[prev];
          if (k > 0 && share < kMinShare) continue;
          double change = (b - a) / a;
          if (std::fabs(change) < kMinChange) continue;
          // A segment that always swings this much from one period to the next is not news.
          std::vector<double> history;
          // Stops at the change into the previous period. The change under test stays out, or it
          // would widen the very spread it is measured against.
          for (std::size_t i = 1; i < prev + 1; ++i)
            if (series[i - 1] > 0) history.push_back((series[i] - series[i - 1]) / series[i - 1]);
          // Four past changes take at least six periods; with a shorter history the size of the
          // move alone decides.
          if (history.size() >= 4) {
            double med = median(history);
            std::vector<double> dev;
            for (double h : history) dev.push_back(std::fabs(h - med));
            double spread = 1.4826 * median(dev);
            // With a usual change of 0.02 and a spread of 0.1, a move of -0.25 is 0.27 away and is
            // dropped, while -0.42 is 0.44 away and is kept. A spread of 0 gives no yardstick, so
            // the move is reported.
            if (spread > 0 && std::fabs(change - med) <= 3 * spread) continue;
          }
          const std::string measure = measure_name(t, m);
          const std::string segment = k == 0 ? std::string() : cols[s.segments[k - 1]].texts[code];
          const std::string seg_col = k == 0 ? std::string() : cols[s.segments[k - 1]].name;
          const std::string when = period_label(span.last, g), before = period_label(span.last - 1, g);
          const std::string verb = change < 0 ? "fell" : "rose";
          Finding f;
          f.kind = "change";
          // The period is part of the key but the amounts are not: the same move found again keeps
          // its key, and the next month's move gets a new one.
          f.key = std::string("change|") + unit + "|" + measure + "|" + seg_col + "|" + segment + "|" + period_code(span.last, g);
          f.title = measure + (k == 0 ? "" : " for " + seg_col + " " + segment) + " " + verb + " " +
                    format_percent(std::fabs(change)) + " in " + when + ": " + format_number(b) + " against " + format_number(a) +
                    " in " + before;
          f.description = measure + (k == 0 ? " across all rows" : " where " + seg_col + " is " + segment) + " of " + label +
                          " came to " + format_number(b) + " in " + when + ", against " + format_number(a) + " in " + before +
                          ": a change of " + signed_percent(change) + " (" + (b - a < 0 ? "" : "+") + format_number(b - a) + ").";
          json figures = {{"measure", measure},
                          {"grain", unit},
                          {"period", period_code(span.last, g)},
                          {"previousPeriod", period_code(span.last - 1, g)},
                          {"current", b},
                          {"previous", a},
                          {"change", b - a},
                          {"changePercent", std::round(change * 1000) / 10},
                          {"currentRows", rows[cur]},
                          {"previousRows", rows[prev]}};
          if (k > 0) {
            // Takes the segment out of the total to show whether the others moved too. In the
            // table of the insights-seed command, October without North is 55,800 - 31,000 =
            // 24,800 and November is 42,000 - 18,000 = 24,000, so the rest changed by about -3.2%.
            double ra = total[prev] - a, rb = total[cur] - b;
            figures["segmentColumn"] = seg_col, figures["segment"] = segment;
            figures["shareOfPrevious"] = std::round(share * 1000) / 10;
            if (ra > 0) {
              double rest = (rb - ra) / ra;
              figures["restChangePercent"] = std::round(rest * 1000) / 10;
              f.description += " The other " + seg_col + " values together changed by " + signed_percent(rest) + ".";
            }
          }
          f.severity = severity_of_change(change);
          f.why = measure + (k == 0 ? "" : " for " + seg_col + " " + segment) + " changed by " + signed_percent(change) +
                  " from " + before + " to " + when + ". Moves of 20% or more between two complete " + unit +
                  "s are reported when they stand outside the usual movement of the series.";
          std::string who = k == 0 ? "all rows" : seg_col + " " + segment;
          f.actions = {
              "Break " + measure + " for " + who + " in " + when + " down by the other columns to find where the change sits.",
              "Check that the rows for " + when + " are complete in " + label + ".",
              "Ask the agent to compare " + when + " with " + before + " for " + who + "."};
          f.figures = figures;
          // Weighting by share keeps a large swing in a small segment from pushing out a moderate
          // one in a large segment. North's fall of 42% at a share of 56% counts as about 0.23,
          // just below the 0.25 of the whole table.
          f.strength = std::fabs(change) * (k == 0 ? 1.0 : share);
          found.push_back(std::move(f));
        }
      }
      std::stable_sort(found.begin(), found.end(), [](const Finding& x, const Finding& y) { return x.strength > y.strength; });
      // The limit applies to each pair of grain and measure, so one restless measure cannot crowd
      // out the others.
      if (found.size() > kPerGroup) found.resize(kPerGroup);
      for (auto& f : found) out.push_back(std::move(f));
    }
  }
}

// Fits a straight line through all complete periods but the last, then checks whether the last one
// lies well off that line, against its direction.
void detect_trends(const Table& t, const Shape& s, const std::string& label, std::vector<Finding>& out) {
  std::int32_t lo = 0, hi = 0;
  if (!day_range(t, s, lo, hi)) return;
  for (Grain g : {Grain::month, Grain::week}) {
    Span span = complete_periods(lo, hi, g);
    // Six periods leave five for the line and one to test against it.
    if (!span.ok || span.last - span.first + 1 < 6) continue;
    const char* unit = g == Grain::month ? "month" : "week";
    for (int m : s.measures) {
      // A copy without segments makes grid fill only the total, the one series used here.
      Shape whole = s;
      whole.segments.clear();
      Grid grid_ = grid(t, whole, m, g, span.first, span.last);
      const auto& y = grid_.sum[0];
      const std::size_t n = grid_.n, fit = n - 1;
      // A period without rows would enter the fit as a sum of 0 and bend the line, so such a
      // series is left out altogether.
      if (std::any_of(grid_.rows[0].begin(), grid_.rows[0].end(), [](std::int64_t c) { return c == 0; })) continue;
      double sx = 0, sy = 0, sxx = 0, sxy = 0;
      // The sums of an ordinary least squares fit, with the period's index 0 to fit - 1 as x.
      for (std::size_t i = 0; i < fit; ++i) sx += i, sy += y[i], sxx += double(i) * i, sxy += i * y[i];
      double denom = fit * sxx - sx * sx;
      if (denom == 0) continue;
      double slope = (fit * sxy - sx * sy) / denom, icpt = (sy - slope * sx) / fit, mean = sy / fit;
      double ssr = 0, sst = 0;
      for (std::size_t i = 0; i < fit; ++i) {
        double e = y[i] - (icpt + slope * i);
        ssr += e * e, sst += (y[i] - mean) * (y[i] - mean);
      }
      // A completely flat series has sst = 0 and would divide by zero in r2; the mean must be
      // positive because the slope is judged against it.
      if (sst <= 0 || mean <= 0) continue;
      double r2 = 1 - ssr / sst;
      // The line must explain at least 70% of the variation and move by at least a tenth of the
      // mean from its first to its last fitted point. With a mean of 100 over six fitted periods,
      // a slope of 3 moves 15 and passes; a slope of 1 moves 5 and does not.
      if (r2 < 0.7 || std::fabs(slope) * (fit - 1) < 0.1 * mean) continue;
      double expected = icpt + slope * fit, actual = y[fit];
      // A falling line can reach zero or below, where a relative deviation has no meaning.
      if (expected <= 0) continue;
      // sd is the typical distance of the fitted points from the line; it divides by fit - 2
      // because slope and intercept were both taken from the same points.
      double dev = (actual - expected) / expected, sd = std::sqrt(ssr / std::max<double>(1, fit - 2));
      // A last period that runs ahead in the direction of the trend speeds it up rather than
      // breaks it. On a rising line with 130 expected, an actual 100 gives dev = -0.23 and is
      // reported if sd is below 10; an actual 170 is not, whatever its size.
      if ((dev < 0) == (slope < 0) || std::fabs(dev) < 0.15 || std::fabs(actual - expected) <= 3 * sd) continue;
      const std::string measure = measure_name(t, m), when = period_label(span.last, g);
      const std::string dir = slope > 0 ? "rising" : "falling";
      Finding f;
      f.kind = "trend";
      f.key = std::string("trend|") + unit + "|" + measure + "|" + period_code(span.last, g);
      f.title = measure + " broke its " + dir + " trend in " + when + ": " + format_number(actual) + " against " +
                format_number(expected) + " expected (" + signed_percent(dev) + ")";
      f.description = "Over the " + std::to_string(fit) + " " + unit + "s before " + when + ", " + measure + " in " + label +
                      " moved by " + (slope < 0 ? "" : "+") + format_number(slope) + " a " + unit +
                      " on average. The line through them puts " + when + " at " + format_number(expected) + "; it came to " +
                      format_number(actual) + ".";
      f.severity = std::fabs(dev) >= 0.4 ? "high" : std::fabs(dev) >= 0.25 ? "medium" : "low";
      f.why = "The " + std::to_string(fit) + " " + unit + "s before " + when + " follow a straight " + dir +
              " line closely (R² " + format_number(std::round(r2 * 100) / 100) + "); " + when + " lies " + signed_percent(dev) +
              " off that line, against its direction.";
      f.actions = {"Look at " + measure + " in " + when + " by each segment to see which one turned.",
                   "Check whether something changed in " + when + ": prices, stock, channels or data collection.",
                   "Ask the agent for the " + measure + " trend by " + unit + "."};
      f.figures = {{"measure", measure},
                   {"grain", unit},
                   {"period", period_code(span.last, g)},
                   {"actual", actual},
                   {"expected", expected},
                   {"deviationPercent", std::round(dev * 1000) / 10},
                   {"slopePerPeriod", slope},
                   {"r2", r2},
                   {"fittedPeriods", fit}};
      f.strength = std::fabs(dev);
      out.push_back(std::move(f));
    }
    // Months are tried first, and this function adds only trend findings, so a month's break for
    // any measure skips the weeks for all measures.
    if (!out.empty() && out.back().kind == "trend") break;  // the month's break says it; weeks would repeat it
  }
}

}  // namespace velmora::insights
