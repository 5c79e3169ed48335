// The figures per value of a column: ranked, as a table, as shares of the whole, or as a
// difference between two.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "agent/answer_parts.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

namespace {

// Lowercases byte by byte, so "North" and "NORTH" compare equal. The cast to unsigned char is
// needed because std::tolower is undefined for negative values other than EOF, which bytes above
// 127 become where char is signed.
std::string folded(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "a total revenue over 50,000", "more than 70 records".
std::string having_text(const Question& q) {
  // Dereferenced without a test, so a caller must check q.having first, as grouped does.
  const Filter& f = *q.having;
  // An empty column means the bound is on the number of records, which takes a plain number;
  // otherwise the bound is written like the answer's own figures.
  auto number = [&](double v) { return f.column.empty() ? format_number(v) : figure_text(q, v); };
  // Strict bounds take the caller's wording. The rest are told apart by magnitude: a low of 10
  // with a high of 1e300 or more has no upper end and reads "at least 10", while 10 and 20 read
  // "from 10 to 20".
  auto bounds = [&](const std::string& more, const std::string& fewer) {
    const std::string average = f.to_average ? "their average, " : "";
    if (f.op == Filter::Op::gt) return more + " " + average + number(f.low);
    if (f.op == Filter::Op::lt) return fewer + " " + average + number(f.high);
    if (f.high >= 1e300) return "at least " + number(f.low);
    if (f.low <= -1e300) return "at most " + number(f.high);
    return "from " + number(f.low) + " to " + number(f.high);
  };
  if (f.column.empty()) return bounds("more than", "fewer than") + " records";
  return measure_label(q) + " " + bounds("over", "under");
}

}  // namespace

// The text is built first and the components after it. Cases with nothing to rank return early
// with nullptr for the components, so all code past those returns can rely on at least one group.
Composed grouped(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  if (!a.nested.empty()) return nested_groups(a, findings);
  // A copy, because the reversal must not touch the analysis. Ascending order comes from reversing
  // and not from sorting, so it depends on a.groups arriving largest first.
  auto groups = a.groups;
  if (q.ascending) std::reverse(groups.begin(), groups.end());
  // A limit of 0 or less means every group; a limit of 5 over 3 groups gives 3, which keeps the
  // loops below inside the vector.
  std::size_t shown = q.limit > 0 ? std::min<std::size_t>(groups.size(), static_cast<std::size_t>(q.limit)) : groups.size();
  // Groups kept by a bound on their figure are not the whole, so no shares of it.
  const bool shares =
      (q.agg == Agg::sum || q.agg == Agg::count) && q.per.empty() && a.groups_total > 0 && !q.having && q.distinct_of.empty();
  std::string label = measure_label(q);
  std::string group = phrase(q.group);
  std::string values = q.weekday ? "days of the week" : group + " values";
  // also_measure: its figure for a group, looked up by the group's name.
  const std::string also_label = std::string(q.agg == Agg::avg ? "average " : "total ") + phrase(q.also_measure);
  // Matches the name exactly, unlike the share_of and ratio lookups, which ignore case. A group
  // missing from also_groups gets a dash, so it can't be read as a total of 0.
  auto also_value = [&](const std::string& name) {
    for (const auto& g : a.also_groups)
      if (g.group == name) return format_number(g.value);
    return std::string("–");
  };
  std::string text;
  // Here the groups are the values without records, so they are listed by name and not ranked.
  // Both paths return, and an empty list is an answer too: every value has records.
  if (q.absent) {
    std::string of = " of the " + std::to_string(a.groups_before_having) + " " + values;
    if (groups.empty()) return {"Every one" + of + " has records in **" + source_name(a) + "**.", nullptr};
    text = "**" + std::to_string(groups.size()) + "**" + of + (groups.size() == 1 ? " has" : " have") + " no records in **" +
           source_name(a) + "**: ";
    // Names stop at 50 and the closing words change to match: 50 groups end with a full stop, 51
    // with "and more."
    for (std::size_t i = 0; i < groups.size() && i < 50; ++i) text += (i ? ", " : "") + md_cell(groups[i].group);
    return {text + (groups.size() > 50 ? " and more." : "."), nullptr};
  }
  // The mean is taken over groups, not records: a total of 1,200 over 4 groups gives 300. The test
  // for empty groups also keeps the divisor above 0.
  if (q.group_mean && !groups.empty()) {
    double mean = a.groups_total / static_cast<double>(groups.size());
    text = "The average " + label + " per " + group + " in **" + source_name(a) + "** is **" + format_number(mean) +
           "**: " + format_number(a.groups_total) + " over " + std::to_string(groups.size()) + " " + values + ".\n\n";
  }
  // The groups have already been cut by the bound, so the count before the cut is what they are
  // measured against, as in "4 of the 12 region values". A single group takes "has".
  if (q.having) {
    std::string of = " of the " + std::to_string(a.groups_before_having) + " " + values + " in **" + source_name(a) + "** ";
    if (groups.empty()) return {"None" + of + "has " + having_text(q) + ".", nullptr};
    text = "**" + std::to_string(groups.size()) + "**" + of + (groups.size() == 1 ? "has " : "have ") + having_text(q) + ".\n\n";
  }
  // Stops here because groups.front() is read further down for the metric, which is undefined on
  // an empty vector.
  if (groups.empty()) {
    text = "I found no records in **" + source_name(a) + "** that have both a " + group + " and a " +
           phrase(q.measure.empty() ? q.group : q.measure) + " value, so there is nothing to rank.";
    return {text, nullptr};
  }
  if (q.intent == Intent::top_values) {
    std::string which = q.ascending ? "lowest" : "top";
    // With one group shown the number is dropped: "The top region by", against "The top 3 region
    // values by".
    text += "The " + which + " " +
            (shown == 1 ? group : std::to_string(shown) + " " + (q.weekday ? "days of the week" : group + " values")) + " by " +
            label + " in **" + source_name(a) + "**:\n";
    for (std::size_t i = 0; i < shown; ++i) {
      text += "\n" + std::to_string(i + 1) + ". **" + md_cell(groups[i].group) + "**: " + figure_text(q, groups[i].value);
      // shares requires a groups_total above 0, so the divisor is positive. The formatter is given
      // a fraction: 25 of 200 is passed as 0.125.
      if (shares) text += " (" + format_percent(groups[i].value / a.groups_total) + " of the total)";
      if (!q.also_measure.empty()) text += "; " + also_label + " " + also_value(groups[i].group);
    }
    // Needed only when groups were left out. If 50, 30 and 20 are shown out of a total of 160, the
    // line gives 100 and 62.5%.
    if (shares && shown < groups.size()) {
      double part = 0;
      for (std::size_t i = 0; i < shown; ++i) part += groups[i].value;
      text += "\n\nTogether they account for **" + format_number(part) + "**, " + format_percent(part / a.groups_total) +
              " of the " + label + " across " + std::to_string(groups.size()) + " " + group + " values.";
    }
  } else {
    // The name is matched without regard to case, and the data's spelling replaces the question's.
    // With no match, the question's spelling and a part of 0 remain.
    if (!q.share_of.empty() && shares) {
      double part = 0;
      std::string name = q.share_of;
      for (const auto& g : groups)
        if (folded(g.group) == folded(q.share_of)) {
          part = g.value;
          name = g.group;
        }
      text = "**" + md_cell(name) + "** accounts for **" + format_percent(part / a.groups_total) + "** of the " + label +
             " in **" + source_name(a) + "**: " + format_number(part) + " of " + format_number(a.groups_total) + ".\n\n";
    }
    const bool with_also = !q.also_measure.empty();
    // The optional Share and also_measure columns are added to the header, the rule and each row
    // under the same two flags. All three must stay in step or the Markdown table breaks.
    text += title_case(label) + " by " + group + " in **" + source_name(a) + "**:\n\n| " + md_cell(q.group) + " | " +
            md_cell(title_case(label)) + " |" + (shares ? " Share |" : "") +
            (with_also ? " " + md_cell(title_case(also_label)) + " |" : "") + "\n|---|---:|" + (shares ? "---:|" : "") +
            (with_also ? "---:|" : "");
    for (std::size_t i = 0; i < std::min<std::size_t>(shown, 50); ++i) {
      text += "\n| " + md_cell(groups[i].group) + " | " + figure_text(q, groups[i].value) + " |";
      if (shares) text += " " + format_percent(groups[i].value / a.groups_total) + " |";
      if (with_also) text += " " + also_value(groups[i].group) + " |";
    }
    if (shown > 50) text += "\n\nThe table shows the first 50 of " + std::to_string(shown) + " values.";
    // The gap is taken in ranking order, so the first group is the larger one unless the order was
    // reversed. The sign picks "above" or "below" and the amount is printed without it.
    if (q.difference && groups.size() == 2) {
      double gap = groups[0].value - groups[1].value;
      // Two percentages differ by points, not by a percentage of either.
      const std::string apart =
          q.percent ? format_number(std::fabs(gap) * 100) + " percentage points" : format_number(std::fabs(gap));
      text += "\n\n**" + md_cell(groups[0].group) + "** is **" + apart + "** " + (gap >= 0 ? "above" : "below") + " **" +
              md_cell(groups[1].group) + "**";
      // Relative to the second group: 150 against 120 is 30 above, or 25%. A second value of 0 has
      // no such rate and leaves the bracket out.
      if (groups[1].value != 0 && !q.percent) text += " (" + format_percent(std::fabs(gap / groups[1].value)) + ")";
      text += ".";
    }
    if (q.ratio.size() == 2) {
      // Returns a pointer into the local groups vector, so that vector must not be changed while
      // top and bottom are in use. A name that isn't found gives nullptr.
      auto value = [&](const std::string& name) -> const GroupValue* {
        for (const auto& g : groups)
          if (folded(g.group) == folded(name)) return &g;
        return nullptr;
      };
      // The order is that of the question, not of the ranking. A name that isn't found adds no
      // sentence, while a bottom value of 0 gets its own in place of a division.
      const GroupValue *top = value(q.ratio[0]), *bottom = value(q.ratio[1]);
      if (top && bottom && bottom->value != 0)
        text += "\n\nThe ratio of **" + md_cell(top->group) + "** to **" + md_cell(bottom->group) + "** is **" +
                format_number(top->value / bottom->value) + "**: " + figure_text(q, top->value) + " against " +
                figure_text(q, bottom->value) + ".";
      else if (top && bottom) text += "\n\n**" + md_cell(bottom->group) + "** is 0, so there is no ratio to give.";
    }
    if (shares) text += "\n\nAll " + std::to_string(groups.size()) + " together: **" + format_number(a.groups_total) + "**.";
  }
  text += findings_text(findings) + truncation_note(a);

  json components = json::array();
  if (shares) components.push_back(metric(title_case(label), format_number(a.groups_total), "All " + group + " values"));
  components.push_back(
      metric(title_case(q.ascending ? "lowest " : "top ") + group, groups.front().group, figure_text(q, groups.front().value)));
  // Kept by a bound on their figure: how many of how many.
  components.push_back(
      metric(title_case(group) + " values",
             std::to_string(groups.size()) + (q.having ? " of " + std::to_string(a.groups_before_having) : std::string())));
  std::vector<std::pair<std::string, double>> points;
  // The chart stops at 12 points although the table below takes up to 50 rows. Points carry
  // numbers from chart_value, not formatted text, and the title carries the matching unit.
  for (std::size_t i = 0; i < std::min<std::size_t>(shown, 12); ++i)
    points.emplace_back(groups[i].group, chart_value(q, groups[i].value));
  components.push_back(chart(title_case(label) + " by " + group + chart_unit(q), points));
  json rows = json::array();
  // Row keys and the columns list must use the same converted names, since a cell is found by its
  // column's name.
  std::string value_col = table_column(title_case(label));
  std::string group_col = table_column(q.group);
  for (std::size_t i = 0; i < std::min<std::size_t>(shown, 50); ++i) {
    json row = {{group_col, groups[i].group}, {value_col, figure_text(q, groups[i].value)}};
    if (shares) row["Share"] = format_percent(groups[i].value / a.groups_total);
    if (!q.also_measure.empty()) row[table_column(title_case(also_label))] = also_value(groups[i].group);
    rows.push_back(row);
  }
  json columns = json::array({group_col, value_col});
  if (shares) columns.push_back("Share");
  if (!q.also_measure.empty()) columns.push_back(table_column(title_case(also_label)));
  components.push_back({{"type", "table"}, {"title", title_case(label) + " by " + group}, {"columns", columns}, {"rows", rows}});
  std::string summary = "From " + format_number(static_cast<double>(a.rows)) + " records of " +
                        (a.source ? a.source->name : std::string("the data")) + ".";
  return {text, rich(title_case(label) + " by " + group, summary, components)};
}

}  // namespace velmora::agent
