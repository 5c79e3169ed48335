// Answers about periods: a series over time, periods side by side, and whether the data ends
// inside the last period.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numeric>
#include <set>

#include "agent/answer_parts.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

// Gives the last period's label when the data stops before that period's final day, and an empty
// string otherwise. Callers use the label itself as the flag. Days are left out, as a date can't
// fall inside one.
std::string incomplete_period(const Analysis& a, Grain grain) {
  if (!a.data_range || a.periods.empty() || grain == Grain::day) return {};
  // Takes the last element as the latest period, so the periods must be in time order.
  const std::string& label = a.periods.back().label;
  const std::string& last = a.data_range->second;
  std::string end;  // the period's last day
  // Needs a month from 1 to 12, as it indexes the table with m - 1. The leap rule adds a day to
  // February: 2024 and 2000 give 29, 1900 gives 28.
  auto month_end = [](int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int d = days[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 1 : 0);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return std::string(b);
  };
  // Labels are cut at fixed positions, and substr and stoi throw when one is too short or has no
  // digits there. Such a label counts as not incomplete, so an odd label costs a remark and not
  // the whole answer.
  try {
    int y = std::stoi(label.substr(0, 4));
    // The month is read from positions 5 and 6: "2025-03" ends on 2025-03-31. A quarter keeps its
    // digit at position 6, and three times that digit is its last month: "2025-Q2" gives month 6
    // and 2025-06-30.
    if (grain == Grain::month) end = month_end(y, std::stoi(label.substr(5, 2)));
    else if (grain == Grain::quarter) end = month_end(y, std::stoi(label.substr(6, 1)) * 3);
    else if (grain == Grain::year) end = month_end(y, 12);
    else {
      // What is left is a label holding a full start date, whose period ends six days later. tm
      // counts years from 1900 and months from 0, hence the two subtractions.
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = std::stoi(label.substr(5, 2)) - 1;
      // The day may run past the end of the month, and timegm carries it over: "2025-03-31" gives
      // day 37 of March, which becomes 2025-04-06.
      tm.tm_mday = std::stoi(label.substr(8, 2)) + 6;
      tm.tm_hour = 12;
      // timegm and gmtime_r both work in UTC, so the server's time zone and clock changes can't
      // move the date.
      std::time_t t = timegm(&tm);
      gmtime_r(&t, &tm);
      char b[16];
      std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
      end = b;
    }
  } catch (...) {
    return {};
  }
  // Both dates are written year first with padded zeros, so comparing text compares dates:
  // "2025-03-20" is before "2025-03-31", and March is reported as incomplete.
  return last < end ? label : std::string();
}

namespace {

// Several named values over time, one column each, so they can be read against each other.
Composed side_by_side(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  std::string label = measure_label(q), grain = grain_name(q.grain);
  // Collects the labels of all the series, since one value may lack periods that another has. The
  // set removes repeats and sorts them, which is time order for labels that start with the year.
  std::set<std::string> labels;
  for (const auto& [value, periods] : a.series)
    for (const auto& p : periods) labels.insert(p.label);
  std::vector<std::string> order(labels.begin(), labels.end());
  std::string names;
  for (std::size_t i = 0; i < a.series.size(); ++i)
    names += (i == 0 ? "" : i + 1 == a.series.size() ? " and " : ", ") + ("**" + md_cell(a.series[i].first) + "**");
  std::string text = title_case(label) + " per " + grain + " in **" + source_name(a) + "**, " +
                     (a.series_of ? "by " + phrase(q.group) : names + " side by side") + ":\n\n| " + title_case(grain) + " |";
  // The rule grows in the same loop as the header, so both always have one cell per series.
  std::string rule = "|---|";
  json columns = json::array({title_case(grain)});
  for (const auto& [value, periods] : a.series) {
    text += " " + md_cell(value) + " |";
    rule += "---:|";
    columns.push_back(table_column(value));
  }
  text += "\n" + rule;
  json rows = json::array();
  // Keeps the latest 36 rows: with 40 labels the table starts at index 4.
  std::size_t from = order.size() > 36 ? order.size() - 36 : 0;
  for (std::size_t i = from; i < order.size(); ++i) {
    text += "\n| " + order[i] + " |";
    json row = {{title_case(grain), order[i]}};
    for (const auto& [value, periods] : a.series) {
      // Looks the period up by its label and not by its index, because a series with a gap has its
      // later periods at lower positions.
      auto at = std::find_if(periods.begin(), periods.end(), [&](const Period& p) { return p.label == order[i]; });
      // A period with no records of a value adds nothing (a count or total of 0); an average has none.
      std::string cell = at != periods.end() ? figure_text(q, at->value) : q.agg == Agg::avg || !q.per.empty() ? "–" : "0";
      text += " " + cell + " |";
      row[table_column(value)] = cell;
    }
    rows.push_back(row);
  }
  if (from > 0) text += "\n\nThe table shows the last 36 of " + std::to_string(order.size()) + " periods.";
  // series_of is the number of values the shown ones were taken from. When it is larger, the
  // reader is told that the table holds only some of them.
  if (a.series_of > a.series.size())
    text += "\n\nThe table shows the " + std::to_string(a.series.size()) + " largest of " + std::to_string(a.series_of) + " " +
            phrase(q.group) + " values.";
  // With a single series there is nothing to lead against, so the line is left out.
  if (q.leader_each && a.series.size() > 1) {
    // The value leading each period; all of them when level, and said to be among those shown.
    text += "\n\nThe " + std::string(q.ascending ? "lowest" : "highest") + " in each " + grain +
            (a.series_of > a.series.size() ? " (of the values shown)" : "") + ":";
    for (std::size_t i = from; i < order.size(); ++i) {
      std::vector<std::pair<std::string, double>> cells;
      // Only values that have records in this period compete. Otherwise a missing one would count
      // as 0 and win each "lowest".
      for (const auto& [value, periods] : a.series) {
        auto at = std::find_if(periods.begin(), periods.end(), [&](const Period& p) { return p.label == order[i]; });
        if (at != periods.end()) cells.emplace_back(value, at->value);
      }
      if (cells.empty()) continue;
      double best = cells.front().second;
      for (const auto& c : cells) best = q.ascending ? std::min(best, c.second) : std::max(best, c.second);
      std::string names;
      // Exact comparison is enough here because best was copied from one of these cells, with no
      // arithmetic in between. Values level with it are joined by "and".
      for (const auto& c : cells)
        if (c.second == best) names += (names.empty() ? "" : " and ") + ("**" + md_cell(c.first) + "**");
      text += (i == from ? " " : "; ") + order[i] + " " + names + " (" + figure_text(q, best) + ")";
    }
    text += ".";
  }
  // Rates and averages of the periods add up to nothing.
  if (q.agg != Agg::avg && q.per.empty()) {
    text += "\n\nOver these " + grain + "s:";
    for (std::size_t i = 0; i < a.series.size(); ++i) {
      // Adds up the whole series, including periods that the 36-row table leaves out.
      double sum = 0;
      for (const auto& p : a.series[i].second) sum += p.value;
      text += (i ? ", " : " ") + ("**" + md_cell(a.series[i].first) + "** " + format_number(sum));
    }
    text += ".";
  }
  // A label comes back only if data_range is set, so the non-empty test below also covers the
  // reading of data_range.
  std::string open = incomplete_period(a, q.grain);
  if (!open.empty())
    text += " " + open + " is incomplete: the data runs to " + a.data_range->second + ", so its figures cover part of the " +
            grain + " only.";
  text += findings_text(findings) + truncation_note(a);
  json components =
      json::array({{{"type", "table"}, {"title", title_case(label) + " per " + grain}, {"columns", columns}, {"rows", rows}}});
  return {text, rich(title_case(label) + " over time", "By " + phrase(q.date) + ", per " + grain + ".", components)};
}

}  // namespace

// Several series go to side_by_side, unless the question is about the best period, which is
// answered from a.periods. For such a question the winner is named first and the full table
// follows, except for a ranked list, which returns by itself.
Composed trend(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  if (!a.series.empty() && !q.best_period) return side_by_side(a, findings);
  std::string label = measure_label(q);
  std::string grain = grain_name(q.grain);
  // The code below takes front() and back() and dereferences the highest and lowest period, none
  // of which is defined for an empty list.
  if (a.periods.empty())
    return {"No records in **" + source_name(a) + "** carry a readable " + phrase(q.date) + ", so there is no trend to show.",
            nullptr};
  const auto& first = a.periods.front();
  const auto& last = a.periods.back();
  std::string text;
  std::string open = incomplete_period(a, q.grain);
  if (q.best_period) {
    // On equal values min_element and max_element both return the first, so top gives the winning
    // value, and the periods that share it are gathered separately below.
    auto top = q.ascending
                   ? std::min_element(a.periods.begin(), a.periods.end(), [](auto& x, auto& y) { return x.value < y.value; })
                   : std::max_element(a.periods.begin(), a.periods.end(), [](auto& x, auto& y) { return x.value < y.value; });
    // Periods level with the top one are all named: picking the first would answer for one of them.
    std::vector<std::string> level;
    for (const auto& period : a.periods)
      if (period.value == top->value) level.push_back(period.label);
    if (q.limit > 1) {
      // "The top 3 days": the periods ranked, without the whole series after them.
      auto ranked = a.periods;
      // The sort is stable, so periods with equal figures keep their time order in the ranking. It
      // works on a copy because a.periods must remain in time order.
      std::stable_sort(ranked.begin(), ranked.end(),
                       [&](const Period& x, const Period& y) { return q.ascending ? x.value < y.value : x.value > y.value; });
      // Asking for the top 10 of 4 periods lists 4, and the heading gives that number.
      std::size_t n = std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(q.limit));
      text = "The " + std::to_string(n) + " " + grain + "s with the " + (q.ascending ? "lowest " : "highest ") + label +
             " in **" + source_name(a) + "**:\n";
      json rows = json::array();
      for (std::size_t i = 0; i < n; ++i) {
        text += "\n" + std::to_string(i + 1) + ". **" + ranked[i].label + "**: " + figure_text(q, ranked[i].value);
        rows.push_back(
            {{title_case(grain), ranked[i].label}, {table_column(title_case(label)), figure_text(q, ranked[i].value)}});
      }
      text += findings_text(findings) + truncation_note(a);
      json table = {{"type", "table"},
                    {"title", title_case(label) + " per " + grain},
                    {"columns", json::array({title_case(grain), table_column(title_case(label))})},
                    {"rows", rows}};
      return {text, rich("Top " + grain + "s", "By " + phrase(q.date) + ".", json::array({table}))};
    }
    // Tested before the ordinary tie, which would also match. The size test keeps out a single
    // period, which is trivially level with itself and belongs in the last branch.
    if (level.size() == a.periods.size() && level.size() > 1) {
      text = "Every " + grain + " in **" + source_name(a) + "** has the same " + label + ": " + figure_text(q, top->value) + ".";
    } else if (level.size() > 1) {
      std::string names;
      // At most five names are written. Seven level periods give five names "and 2 more"; three
      // give "A, B and C", since the last comma becomes "and" only when none are left out.
      std::size_t shown = std::min<std::size_t>(level.size(), 5);
      for (std::size_t i = 0; i < shown; ++i)
        names += (i == 0 ? "" : i + 1 == shown && shown == level.size() ? " and " : ", ") + ("**" + level[i] + "**");
      if (shown < level.size()) names += " and " + std::to_string(level.size() - shown) + " more";
      text = std::to_string(level.size()) + " " + grain + "s share the " + (q.ascending ? "lowest " : "highest ") + label +
             " in **" + source_name(a) + "**, " + figure_text(q, top->value) + " each: " + names + ".";
    } else {
      text = "The " + grain + " with the " + (q.ascending ? "lowest " : "highest ") + label + " in **" + source_name(a) +
             "** was **" + top->label + "**, with " + figure_text(q, top->value) + ".";
      // The warning is given here only if the winner is itself the unfinished period, whose figure
      // may still change.
      if (!open.empty() && top->label == open) text += " That " + grain + " is not complete in the data.";
    }
    text += "\n\n";
  }
  // Appended, so a sentence about the best period stays in front. Change and Cumulative are
  // optional and are switched by the same flags in the header, the rule and the rows.
  text += title_case(label) + " per " + grain + " in **" + source_name(a) + "**" +
          (a.periods.size() == 1 ? ", in " + first.label : ", from " + first.label + " to " + last.label) + ":\n\n| " +
          title_case(grain) + " | " + md_cell(title_case(label)) + " |" + (q.changes ? " Change |" : "") +
          (q.cumulative ? " Cumulative |" : "") + "\n|---|---:|" + (q.changes ? "---:|" : "") + (q.cumulative ? "---:|" : "");
  std::size_t from = a.periods.size() > 36 ? a.periods.size() - 36 : 0;
  double running = 0;  // from the first period, shown or not
  for (std::size_t i = 0; i < a.periods.size(); ++i) {
    // Has to come before the skip below: with 40 periods the first four get no row, but their
    // values still belong in the first cumulative figure shown.
    running += a.periods[i].value;
    if (i < from) continue;
    text += "\n| " + a.periods[i].label + " | " + figure_text(q, a.periods[i].value) + " |";
    // Against the period before in the data; a gap or a zero before gives no rate.
    double before = i > 0 ? a.periods[i - 1].value : 0;
    // The sign comes from comparing the two values, and the size from absolute amounts, so
    // negative figures read correctly: 80 to 100 is +25%, and -50 to -25 is +50%. The first period
    // has none before it and gets a dash.
    if (q.changes)
      text += i > 0 && before != 0 ? " " + std::string(a.periods[i].value >= before ? "+" : "-") +
                                         format_percent(std::fabs(a.periods[i].value - before) / std::fabs(before)) + " |"
                                   : " – |";
    if (q.cumulative) text += " " + format_number(running) + " |";
  }
  if (from > 0) text += "\n\nThe table shows the last 36 of " + std::to_string(a.periods.size()) + " periods.";
  // Both are iterators into a.periods, used again for the metrics at the end, so the list must not
  // change in between.
  auto hi = std::max_element(a.periods.begin(), a.periods.end(), [](auto& x, auto& y) { return x.value < y.value; });
  auto lo = std::min_element(a.periods.begin(), a.periods.end(), [](auto& x, auto& y) { return x.value < y.value; });
  // The single period is tested first, because its highest and lowest are equal too and it would
  // otherwise be described as a series of equal periods.
  if (a.periods.size() == 1)
    text += "\n\nThe data has this one " + grain + " only, so there is no " + grain + " before it to compare with.";
  else if (hi->value == lo->value)
    text += "\n\nEvery " + grain + " has the same " + label + ", " + figure_text(q, hi->value) + ".";
  else
    text += "\n\nThe highest " + grain + " was **" + hi->label + "** (" + figure_text(q, hi->value) + "), the lowest **" +
            lo->label + "** (" + figure_text(q, lo->value) + ").";
  // A first value of 0 can't be divided by, and when all values are equal the sentence above has
  // already said so.
  if (a.periods.size() >= 2 && first.value != 0 && hi->value != lo->value) {
    // Dividing by the absolute value keeps the direction right below zero: from -200 to -100 is
    // 100 / 200, a rise of 50%.
    double change = (last.value - first.value) / std::fabs(first.value);
    // The ends can be equal while the middle varies. Without this branch a change of 0 would be
    // worded as a fall.
    if (last.value == first.value) text += " The last " + grain + "'s " + label + " is the same as the first's.";
    else
      // A percentage moves by points, said with both ends rather than as a percentage of itself.
      text += " From the first to the last " + grain + " the " + label + " " + (change > 0 ? "rose" : "fell") +
              (q.percent ? " from " + figure_text(q, first.value) + " to " + figure_text(q, last.value)
                         : " by " + format_percent(std::fabs(change))) +
              ".";
  }
  if (!open.empty())
    text += " " + open + " is incomplete: the data runs to " + a.data_range->second + ", so its figure covers part of the " +
            grain + " only.";
  text += findings_text(findings) + truncation_note(a);
  std::vector<std::pair<std::string, double>> points;
  // The chart takes the latest 12 periods, fewer than the table's 36: with 40 periods it starts at
  // index 28.
  std::size_t chart_from = a.periods.size() > 12 ? a.periods.size() - 12 : 0;
  for (std::size_t i = chart_from; i < a.periods.size(); ++i)
    points.emplace_back(a.periods[i].label, chart_value(q, a.periods[i].value));
  json components = json::array({metric("Periods", std::to_string(a.periods.size())),
                                 metric("Best " + grain, hi->label, figure_text(q, hi->value)),
                                 metric("Latest " + grain, last.label, figure_text(q, last.value))});
  components.push_back(chart(title_case(label) + " per " + grain + chart_unit(q), points));
  return {text, rich(title_case(label) + " over time", "By " + phrase(q.date) + ", per " + grain + ".", components)};
}

namespace {

// Periods side by side for each value of a column: one row per value, one column per period.
Composed compared_by_group(const Analysis& a) {
  const Question& q = a.question;
  std::string label = measure_label(q);
  // One vector per group name with a slot per period. This turns the analysis around, which lists
  // the groups under each period.
  std::map<std::string, std::vector<double>> values;
  for (std::size_t i = 0; i < a.compared_groups.size(); ++i)
    for (const auto& g : a.compared_groups[i]) {
      auto& row = values[g.group];
      // Gives a new name a 0 for each period, and does nothing once the row has its size, so
      // figures from earlier periods stay. A group found only in the second of two periods ends as
      // 0 and its value.
      row.resize(a.compared.size(), 0);
      row[i] = g.value;
    }
  // Moved out of the map, which can only be ordered by name.
  std::vector<std::pair<std::string, std::vector<double>>> order(values.begin(), values.end());
  auto total = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  // Largest total over all periods first. The map yields names in order and the sort is stable, so
  // equal totals stay alphabetical.
  std::stable_sort(order.begin(), order.end(), [&](auto& x, auto& y) { return total(x.second) > total(y.second); });
  const bool two = a.compared.size() == 2;
  std::string text = title_case(label) + " by " + phrase(q.group) + " in **" + source_name(a, true, false) +
                     "**, period by period:\n\n| " + md_cell(q.group) + " |";
  std::string rule = "|---|";
  json columns = json::array({table_column(q.group)});
  // Follows the order of a.compared, which is also the order of the slots in each row, so headings
  // and cells line up.
  for (const auto& [range, stats] : a.compared) {
    text += " " + md_cell(range.label) + (range.complete ? "" : " (incomplete)") + " |";
    rule += "---:|";
    columns.push_back(table_column(range.label));
  }
  // A change is defined only between two periods; with three or more the column is left out of the
  // header, the rule and the rows alike.
  if (two) {
    text += " Change |";
    rule += "---:|";
    columns.push_back("Change");
  }
  text += "\n" + rule;
  json rows = json::array();
  for (const auto& [name, v] : order) {
    text += "\n| " + md_cell(name) + " |";
    json row = {{table_column(q.group), name}};
    // Each row was sized to the number of periods, so the same index also picks the period's label
    // for the component.
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A value with no records in a period: no average there, nothing counted or added.
      std::string cell = v[i] == 0 && (q.agg == Agg::avg || !q.per.empty()) ? "–" : figure_text(q, v[i]);
      text += " " + cell + " |";
      row[table_column(a.compared[i].first.label)] = cell;
    }
    if (two) {
      // A first figure of 0 gives no rate. Percentages differ in points, so 0.20 to 0.25 is "+5
      // points", while other figures change relative to the first: 80 to 100 is "+25%".
      std::string change = v[0] == 0 ? "–"
                           : q.percent
                               ? std::string(v[1] >= v[0] ? "+" : "-") + format_number(std::fabs(v[1] - v[0]) * 100) + " points"
                               : std::string(v[1] >= v[0] ? "+" : "-") + format_percent(std::fabs(v[1] - v[0]) / std::fabs(v[0]));
      text += " " + change + " |";
      row["Change"] = change;
    }
    rows.push_back(row);
  }
  // data_range is read without a test, so a range may be marked incomplete only when the analysis
  // has set it.
  for (const auto& [range, stats] : a.compared)
    if (!range.complete)
      text += "\n\n" + md_cell(range.label) + " is incomplete in the data, which runs to " + a.data_range->second + ".";
  text += truncation_note(a);
  json table = {{"type", "table"}, {"title", title_case(label) + " by " + phrase(q.group)}, {"columns", columns}, {"rows", rows}};
  return {text,
          rich(title_case(label) + " by " + phrase(q.group) + " and period", "Periods side by side.", json::array({table}))};
}

}  // namespace

// Sets two or more periods next to each other, each with its figure and the number of records
// behind it. A direct comparison in words follows only for exactly two periods that both overlap
// the data.
Composed compared(const Analysis& a) {
  const Question& q = a.question;
  std::string label = measure_label(q);
  // Without a measure there is nothing to add up or average, so the record count is the figure.
  bool counting = q.agg == Agg::count || q.measure.empty();
  // The grouped table uses a position in one list as an index into the other, so it is chosen only
  // when there is one set of groups per period.
  if (!a.compared_groups.empty() && a.compared_groups.size() == a.compared.size()) return compared_by_group(a);
  std::string text = title_case(label) + " in **" + source_name(a, true, false) + "**, period by period:\n\n| Period | " +
                     md_cell(title_case(label)) + " | Records |\n|---|---:|---:|";
  json rows = json::array();
  std::vector<std::pair<std::string, double>> points;
  // Picks the figure in one place, so the table, the chart and the closing comparison can't
  // disagree.
  auto value = [&](const MeasureStats& s) { return counting ? static_cast<double>(s.count) : q.agg == Agg::avg ? s.avg : s.sum; };
  for (const auto& [range, stats] : a.compared) {
    text += "\n| " + md_cell(range.label) + (range.complete ? "" : " (incomplete)") + " | " + figure_text(q, value(stats)) +
            " | " + format_number(static_cast<double>(stats.count)) + " |";
    points.emplace_back(range.label, chart_value(q, value(stats)));
  }
  // A period wholly outside the data is not a zero to compare with.
  bool outside = false;
  // The two ends are tested differently because a range stops just before its "to": one that ends
  // at 2025-02-01 is outside data starting on that day, while one that starts on the data's last
  // day still overlaps it.
  for (const auto& [range, stats] : a.compared)
    if (a.data_range && (range.to <= a.data_range->first || range.from > a.data_range->second)) {
      text += "\n\n" + md_cell(range.label) + " is outside the data, which runs from " + a.data_range->first + " to " +
              a.data_range->second + ", so there is nothing to compare it with.";
      // Holds back the comparison below, which would otherwise report a rise from, or a fall to, a
      // 0 that only means there is no data.
      outside = true;
    }
  if (a.compared.size() == 2 && !outside) {
    // Taken in the order the periods are listed, so the change runs from the first to the second
    // whichever is earlier.
    double x = value(a.compared[0].second), y = value(a.compared[1].second);
    text += "\n\nFrom " + md_cell(a.compared[0].first.label) + " to " + md_cell(a.compared[1].first.label) + " the " + label +
            (y >= x ? " rose" : " fell") + " by " +
            (q.percent ? format_number(std::fabs(y - x) * 100) + " percentage points" : format_number(std::fabs(y - x)));
    // Relative to the first period: from 80 to 100 is 20, with 25% in brackets. It is left out
    // when the first figure is 0, and for percentages, where the points already say it.
    if (x != 0 && !q.percent) text += " (" + format_percent(std::fabs(y - x) / std::fabs(x)) + ")";
    text += ".";
  }
  // As in the grouped table, an incomplete range must come with data_range set, since its end is
  // read here without a test.
  for (const auto& [range, stats] : a.compared)
    if (!range.complete)
      text += " " + md_cell(range.label) + " is incomplete in the data, which runs to " + a.data_range->second + ".";
  text += truncation_note(a);
  return {text, rich(title_case(label) + " by period", "Periods side by side.",
                     json::array({chart(title_case(label) + chart_unit(q), points)}))};
}

}  // namespace velmora::agent
