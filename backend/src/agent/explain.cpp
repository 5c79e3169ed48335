// Why a figure changed and what to do about it, from the numbers: the change between a period
// and the one before it split by each dimension of the source, and recommendations that follow
// from which segments grow and shrink, the seasons and how concentrated the figure is.
#include <algorithm>
#include <cmath>
#include <map>

#include "agent/answer_parts.hpp"
#include "agent/format.hpp"
#include "agent/tools.hpp"

namespace velmora::agent {

namespace {

// The period before a day range of whole months (or of seven days).
DayRange before(const DayRange& r) {
  // Counts months from year zero with January as 0, so 2024-03-01 gives 2024 * 12 + 2 = 24290.
  // Subtracting a span then crosses a year end with no special case, and the remainder modulo 12
  // indexes the month names directly.
  auto ym = [](const std::string& d) { return std::stoi(d.substr(0, 4)) * 12 + std::stoi(d.substr(5, 2)) - 1; };
  auto day = [](int months) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-01", months / 12, months % 12 + 1);
    return std::string(b);
  };
  static const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  auto name = [&](int months) { return std::string(names[months % 12]) + " " + std::to_string(months / 12); };
  // A range ends on the first day after it: Q4 2024 runs from 2024-10-01 to 2025-01-01, which is 3
  // months. The period before then starts in July, ends where Q4 starts, and is labelled "July
  // 2024 to September 2024".
  int span = std::max(1, ym(r.to) - ym(r.from));
  int first = ym(r.from) - span;
  DayRange p{day(first), r.from, "", true};
  p.label = name(first);
  // A single month keeps its bare name; only a longer span names its last month too.
  if (span != 1) {
    p.label += " to ";
    p.label += name(ym(r.from) - 1);
  }
  return p;
}

// The text columns worth splitting by: 2 to 30 distinct values, so that a split has something to
// compare and stays readable. A column the question already filters to one value is left out, as
// it would hold a single segment.
std::vector<std::string> dimensions(const Profile& p, const Question& q) {
  std::vector<std::string> out;
  for (const auto& c : p.columns) {
    bool filtered = std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) {
      return f.column == c.name && f.op == Filter::Op::in && f.values.size() == 1;
    });
    if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && !filtered) out.push_back(c.name);
  }
  return out;
}

Scope narrowed(ToolContext& t, const DayRange& r) { return t.scoped(r.from, r.to); }

// Anything but a count is taken as a sum, whatever aggregation the question names. split makes the
// same choice, and the two must stay in step, or the segment changes would be measured in another
// figure than the total they are set against.
double figure(const Scope& b, const Question& q) {
  if (q.measure.empty() || q.agg == Agg::count) return static_cast<double>(b.bench.row_count(b.src));
  return b.bench.stats(b.src, q.measure).sum;
}

// A segment with no rows in the period is simply absent from the map, so callers check count() and
// read a missing one as 0.
std::map<std::string, double> split(const Scope& b, const Question& q, const std::string& dim) {
  std::map<std::string, double> out;
  for (const auto& g : b.bench.by_group(b.src, dim, q.measure, q.measure.empty() || q.agg == Agg::count ? Agg::count : Agg::sum))
    out[g.group] = g.value;
  return out;
}

// Follows the same test as figure and split, so the words name the figure that was really
// computed.
std::string what(const Question& q) {
  return q.measure.empty() || q.agg == Agg::count ? std::string("the number of records") : phrase(q.measure);
}

// Resolves two periods, compares the figure in them, then lists segments in one of two ways: all
// those of the column asked about, or the main drivers in each usable dimension. The prose goes
// into t.a.answer; the returned JSON carries the same change and drivers as data.
json explain(ToolContext& t) {
  Question& q = t.a.question;
  if (!t.a.data_range) {
    t.a.answer =
        Composed{"There are no readable dates in **" + md_cell(t.a.source->name) + "**, so I can't compare periods.", nullptr};
    return json{{"periods", 0}};
  }
  // Two periods named ("from Q3 to Q4"): the first against the second. One: it against the one
  // before it. None: the latest month in the data against the month before.
  PeriodAsk asked;
  // With two periods the second is the one explained and the first its baseline; any after the
  // second are ignored.
  if (!q.periods.empty()) asked = q.periods.size() >= 2 ? q.periods[1] : q.periods.front();
  else asked.relative = "month";
  auto now = resolve_period(asked, t.a.data_range);
  std::optional<DayRange> first = q.periods.size() >= 2 ? resolve_period(q.periods.front(), t.a.data_range) : std::nullopt;
  // "in Q4 compared to Q3": the change runs forward in time, whichever was said first.
  if (first && now && first->from > now->from) std::swap(*first, *now);
  // The preceding period also serves when a first period was named but could not be resolved.
  DayRange then = first ? *first : before(*now);
  auto b_now = narrowed(t, *now), b_then = narrowed(t, then);
  // x is the earlier figure and y the later, so a negative change is a fall. The sign steers the
  // wording and the driver ranking below.
  double x = figure(b_then, q), y = figure(b_now, q), change = y - x;
  std::string m = what(q);
  std::string text = title_case(m) +
                     (change < 0   ? " fell"
                      : change > 0 ? " rose"
                                   : " stayed the same") +
                     " from **" + format_number(x) + "** in " + md_cell(then.label) + " to **" + format_number(y) + "** in " +
                     md_cell(now->label) + " in **" + source_name(t.a) + "**";
  // The percentage is left out when the earlier figure is 0, as there is nothing to divide by.
  // Dividing by the absolute value keeps the sign right for negative figures: from -200 to -100 is
  // a change of 100, or +50%.
  if (change != 0)
    text += ", a change of " + format_number(change) + (x != 0 ? " (" + format_percent(change / std::fabs(x)) + ")" : "");
  text += ".";
  if (!now->complete)
    text += " " + md_cell(now->label) + " is incomplete: the data runs to " + t.a.data_range->second + ", so part of the " +
            (change < 0 ? "fall" : "change") + " may only be days not yet recorded.";
  if (x == 0 && y == 0) text += " Neither period has any records to compare.";
  json drivers = json::array();
  // This branch runs even when the total did not move, because segments can cancel out: one up 50
  // and another down 50 leave a change of 0.
  if (!q.group.empty()) {
    // Every segment of the column asked about, ranked by its own change.
    auto a = split(b_then, q, q.group), b = split(b_now, q, q.group);
    std::vector<std::pair<std::string, double>> deltas;
    // A segment new in the later period counts from 0, so its whole figure is its change.
    for (const auto& [k, v] : b) deltas.emplace_back(k, v - (a.count(k) ? a[k] : 0));
    // A segment that vanished is missing from b and would be overlooked; one that had 40 before is
    // entered as -40.
    for (const auto& [k, v] : a)
      if (!b.count(k)) deltas.emplace_back(k, -v);
    std::sort(deltas.begin(), deltas.end(),
              [&](auto& l, auto& r) { return q.ascending ? l.second < r.second : l.second > r.second; });
    if (!deltas.empty()) {
      const auto& top = deltas.front();
      // The front of the list may still have moved the wrong way. If growth is asked for and the
      // changes are -10 and -30, the front is -10, and the lead says that none grew rather than
      // naming it.
      const bool as_asked = q.ascending ? top.second < 0 : top.second > 0;
      std::string span = " from " + md_cell(then.label) + " to " + md_cell(now->label);
      std::string lead = as_asked ? "**" + md_cell(top.first) + "** " + (q.ascending ? "fell" : "grew") + " the most" + span +
                                        ": " + format_number(top.second) + " in " + m + "."
                                  : "No " + phrase(q.group) + " " + (q.ascending ? "fell" : "grew") + span + ".";
      // The direct answer goes first, ahead of the overall change already written.
      text = lead + "\n\n" + text + "\n\nBy " + phrase(q.group) + ":\n";
      for (const auto& [k, d] : deltas) {
        text += "\n- **" + md_cell(k) + "**: " + format_number(d) + " (from " + format_number(a.count(k) ? a[k] : 0) + " to " +
                format_number(b.count(k) ? b[k] : 0) + ")";
        drivers.push_back({{"dimension", q.group}, {"segment", k}, {"change", d}});
      }
    }
  } else if (change != 0) {
    text += "\n\nWhat drove the change:\n";
    for (const auto& dim : dimensions(t.a.profile, q)) {
      auto a = split(b_then, q, dim), b = split(b_now, q, dim);
      std::vector<std::pair<std::string, double>> deltas;
      for (const auto& [k, v] : b) deltas.emplace_back(k, v - (a.count(k) ? a[k] : 0));
      for (const auto& [k, v] : a)
        if (!b.count(k)) deltas.emplace_back(k, -v);
      // The segments that moved the same way as the whole, largest first.
      std::sort(deltas.begin(), deltas.end(), [&](auto& l, auto& r) { return l.second * change > r.second * change; });
      std::string line;
      for (std::size_t i = 0; i < deltas.size() && i < 3; ++i) {
        // The list is sorted, so the first segment that stood still or moved against the total
        // ends the search.
        if (deltas[i].second * change <= 0) break;
        // Both signs match here, so the share is positive: -80 of -100 is 80%. It can pass 100%
        // when other segments pull the other way, as +80 within a total of +50 is 160%.
        line += (line.empty() ? "" : ", ") + ("**" + md_cell(deltas[i].first) + "** " + format_number(deltas[i].second) + " (" +
                                              format_percent(deltas[i].second / change) + " of the change)");
        drivers.push_back({{"dimension", dim}, {"segment", deltas[i].first}, {"change", deltas[i].second}});
      }
      if (!line.empty()) text += "\n- By " + phrase(dim) + ": " + line;
    }
  }
  text += truncation_note(t.a);
  t.a.rows = b_now.bench.row_count(b_now.src) + b_then.bench.row_count(b_then.src);
  json components = json::array({metric(title_case(then.label), format_number(x)),
                                 metric(title_case(now->label), format_number(y)), metric("Change", format_number(change))});
  t.a.answer = Composed{text, rich("Why " + m + " changed", now->label + " against " + then.label + ".", components)};
  return json{{"from", then.label}, {"to", now->label}, {"change", change}, {"drivers", drivers}};
}

// Gathers advice from three tests in turn: segments growing or shrinking, seasons, and
// concentration. Each has its own threshold, so weak signals add nothing and the list may end up
// empty.
json advise(ToolContext& t) {
  Question& q = t.a.question;
  auto all = t.scoped();
  std::string m = what(q);
  std::vector<std::string> advice;
  json notes = json::array();
  auto months = all.bench.by_period(all.src, q.date, q.measure, q.measure.empty() || q.agg == Agg::count ? Agg::count : Agg::sum,
                                    Grain::month);
  // Drop a last month the data ends inside: its figure is not comparable.
  t.a.periods = months;
  // Only the local list is shortened; t.a.periods keeps the open month, which detect_findings
  // handles with a note of its own.
  if (!incomplete_period(t.a, Grain::month).empty() && !months.empty()) months.pop_back();
  if (months.size() >= 6) {
    // Segments growing and shrinking: the last three whole months against the three before.
    std::string cut = months[months.size() - 3].label + "-01", start = months[months.size() - 6].label + "-01";
    std::string end_label = months.back().label;
    int ey = std::stoi(end_label.substr(0, 4)), em = std::stoi(end_label.substr(5, 2));
    char end[32];
    // The end is the first day of the following month, so December 2024 has to roll over to
    // 2025-01-01.
    std::snprintf(end, sizeof end, "%04d-%02d-01", em == 12 ? ey + 1 : ey, em == 12 ? 1 : em + 1);
    DayRange recent{cut, end, "", true}, earlier{start, cut, "", true};
    auto b_recent = narrowed(t, recent), b_earlier = narrowed(t, earlier);
    for (const auto& dim : dimensions(t.a.profile, q)) {
      auto a = split(b_earlier, q, dim), b = split(b_recent, q, dim);
      std::string up, down;
      // Starting both at 0 means up is set only by a segment that grew and down only by one that
      // fell.
      double best = 0, worst = 0;
      for (const auto& [k, v] : b) {
        double before_v = a.count(k) ? a[k] : 0;
        // Without a positive earlier figure there is no meaningful growth rate, and a zero would
        // divide by zero.
        if (before_v <= 0) continue;
        double g = (v - before_v) / before_v;
        if (g > best) best = g, up = k;
        if (g < worst) worst = g, down = k;
      }
      if (!up.empty() && best >= 0.05)
        advice.push_back("Put more behind **" + md_cell(up) + "** (" + phrase(dim) + "): its " + m + " grew " +
                         format_percent(best) + " in the last three months against the three before.");
      if (!down.empty() && worst <= -0.05)
        advice.push_back("Look into **" + md_cell(down) + "** (" + phrase(dim) + "): its " + m + " fell " +
                         format_percent(-worst) + " in the last three months against the three before.");
    }
  }
  if (months.size() >= 4) {
    auto hi = std::max_element(months.begin(), months.end(), [](auto& x, auto& y) { return x.value < y.value; });
    auto lo = std::min_element(months.begin(), months.end(), [](auto& x, auto& y) { return x.value < y.value; });
    // The weakest month must be above zero before it can divide. Months of 1,500 and 1,000 give
    // 1.5, which passes the 1.3 threshold.
    if (lo->value > 0 && hi->value / lo->value >= 1.3)
      advice.push_back("Plan for the seasons: the best month, " + hi->label + " (" + format_number(hi->value) + "), was " +
                       format_number(hi->value / lo->value) + " times the weakest, " + lo->label + " (" +
                       format_number(lo->value) + "); stock and campaigns should lead the peak.");
  }
  for (const auto& dim : dimensions(t.a.profile, q)) {
    auto groups = all.bench.by_group(all.src, dim, q.measure, q.measure.empty() || q.agg == Agg::count ? Agg::count : Agg::sum);
    double total = 0;
    for (const auto& g : groups) total += g.value;
    // Three groups are required because with two positive ones the larger always holds at least
    // half and would pass 40% every time. The front group is taken as the largest.
    if (groups.size() >= 3 && total > 0 && groups.front().value / total >= 0.4)
      advice.push_back("Spread the risk: **" + md_cell(groups.front().group) + "** brings " +
                       format_percent(groups.front().value / total) + " of the " + m + " by " + phrase(dim) +
                       "; growing the next ones would make the business less dependent on it.");
  }
  std::string text;
  if (advice.empty())
    text = "The figures of **" + source_name(t.a) + "** show no segment clearly growing or shrinking, no strong season and no " +
           "dependence on one segment, so I have no recommendation the numbers support.";
  else {
    text = "What the figures of **" + source_name(t.a) + "** suggest for " + m + ":\n";
    // Six at most, in the order found, so with many dimensions the growth and decline advice can
    // crowd out seasons and concentration. The count returned below is capped the same way.
    for (std::size_t i = 0; i < advice.size() && i < 6; ++i) text += "\n" + std::to_string(i + 1) + ". " + advice[i];
  }
  text += truncation_note(t.a);
  t.a.answer = Composed{text, nullptr};
  return json{{"recommendations", std::min<std::size_t>(advice.size(), 6)}};
}

}  // namespace

VELMORA_ANALYST_TOOL({"explain_change", [](const Question& q) { return "Split the change of " + what(q) + " by segment"; },
                      explain})
VELMORA_ANALYST_TOOL({"recommend_actions",
                      [](const Question&) { return std::string("Work out recommendations from the figures"); }, advise})

}  // namespace velmora::agent
