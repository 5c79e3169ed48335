// Answers about a source as a whole: how many records or distinct values, and its summary.
#include "agent/answer_parts.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

// Returns an empty string unless a share was asked for and a whole above 0 is known, so callers
// can put the result in front of their text without testing it.
std::string share_line(const Analysis& a, double part, const std::string& what) {
  if (!a.question.share_of_whole || !a.whole || *a.whole <= 0) return {};
  std::string bounds;
  // This choice decides how the part is described. When it is empty, the number bounds among the
  // filters do so; when it is set, the listed values of that column do.
  const std::string& values_of = a.question.share_column;
  for (const auto& f : a.question.filters)
    if (values_of.empty() && (f.op == Filter::Op::gt || f.op == Filter::Op::lt || f.op == Filter::Op::between)) {
      // Several bounds are joined by "and", since a record has to meet each of them.
      bounds += (bounds.empty() ? "" : " and ") + filter_text(f);
    } else if (!values_of.empty() && f.op == Filter::Op::in && f.column == values_of) {
      bounds = md_cell(f.column) + " ";
      // The last value is joined by "or" and earlier ones by commas: "North, East or South".
      for (std::size_t i = 0; i < f.values.size(); ++i)
        bounds += (i ? (i + 1 == f.values.size() ? " or " : ", ") : "") + md_cell(f.values[i]);
    }
  // The source is named without its number bounds because the sentence states them itself. The
  // verb depends on the exact text "the records", which counts passes in, so the two must change
  // together. A part of 30 in a whole of 120 reads as 25%, then "30 of 120".
  return "**" + format_percent(part / *a.whole) + "** of " + what + " in **" + source_name(a, false) + "** " +
         (what == "the records" ? "have " : "comes from records with ") + bounds + ": " + format_number(part) + " of " +
         format_number(*a.whole) + ".\n\n";
}

// Empty when no rate was asked for. Otherwise the text is a whole answer, with the division
// spelled out so a reader can check it: 600 over 30 days is 20 per day.
std::string rate_text(const Analysis& a, double total, const std::string& what) {
  const Question& q = a.question;
  if (!q.rate) return {};
  std::string grain = grain_name(*q.rate);
  // With no span there is nothing to divide by, so the answer says why, and the code after this
  // return has a positive divisor.
  if (a.span <= 0)
    return "No records in **" + source_name(a) + "** carry a readable " + phrase(q.date) + ", so there is no " + grain +
           " to spread the " + what + " over.";
  std::string text = "The average " + what + " per " + grain + " in **" + source_name(a) + "** is **" +
                     format_number(total / a.span) + "**: " + format_number(total) + " over ";
  // The span is counted in units of the grain, so weeks are multiplied by 7 to give the days as
  // well: a span of 3 reads "21 days (3 weeks)".
  if (*q.rate == Grain::week) text += "the " + format_number(a.span * 7) + " days (" + format_number(a.span) + " weeks)";
  else text += "the " + format_number(a.span) + " " + grain + (a.span == 1 ? "" : "s");
  text += " from " + a.span_from + " to " + a.span_last + ".";
  return text;
}

// Handles the split that grouped passes on when a.nested is filled. Each inner list is ranked on
// its own, and its shares are parts of its outer value and not of the overall total.
Composed nested_groups(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  const bool shares = (q.agg == Agg::sum || q.agg == Agg::count);
  std::string label = measure_label(q), group = phrase(q.group), within = phrase(q.within);
  // The longest inner list tells whether the limit cuts anything. With a limit of 5 and a longest
  // list of 3, limit becomes 3, equals most, and the heading doesn't claim a "top 5".
  std::size_t most = 0;
  for (const auto& [outer, inner] : a.nested) most = std::max(most, inner.size());
  std::size_t limit = q.limit > 0 ? std::min(most, static_cast<std::size_t>(q.limit)) : most;
  std::string which =
      limit == most ? "" : std::string(q.ascending ? "lowest " : "top ") + (limit == 1 ? "" : std::to_string(limit) + " ");
  std::string text = "The " + which + group + (limit == 1 ? "" : " values") + " by " + label + " in each " + within + " of **" +
                     source_name(a) + "**:";
  json rows = json::array();
  std::string within_col = table_column(q.within), group_col = table_column(q.group), value_col = table_column(title_case(label));
  for (const auto& [outer, inner] : a.nested) {
    // A copy, reversed when the lowest come first, so the inner lists must arrive largest first.
    auto ranked = inner;
    if (q.ascending) std::reverse(ranked.begin(), ranked.end());
    text += "\n\n**" + md_cell(outer.group) + "** (" + format_number(outer.value) + ")";
    // Both tests are needed: inner lists differ in length, and one shorter than the limit just
    // ends early.
    for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) {
      text += "\n" + std::to_string(i + 1) + ". **" + md_cell(ranked[i].group) + "**: " + format_number(ranked[i].value);
      // A share is given only for sums and counts and only when the outer value is above 0: 30
      // inside an outer value of 120 is 25%.
      if (shares && outer.value > 0)
        text += " (" + format_percent(ranked[i].value / outer.value) + " of " + md_cell(outer.group) + ")";
      // The component table is flat, so the outer value is repeated on each of its rows, while the
      // text shows it once as a heading.
      rows.push_back({{within_col, outer.group}, {group_col, ranked[i].group}, {value_col, format_number(ranked[i].value)}});
    }
  }
  if (a.nested.size() == 12) text += "\n\nThese are the 12 largest " + within + " values.";
  text += findings_text(findings) + truncation_note(a);
  json components = json::array({{{"type", "table"},
                                  {"title", title_case(group) + " by " + label + " in each " + within},
                                  {"columns", json::array({within_col, group_col, value_col})},
                                  {"rows", rows}}});
  return {text, rich(title_case(group) + " in each " + within, "From " + format_number(static_cast<double>(a.rows)) + " records.",
                     components)};
}

// Needs at least one record: the first is read below without a check, so the caller must deal with
// an empty result beforehand.
Composed records_text(const Analysis& a) {
  const Question& q = a.question;
  std::size_t n = a.records.size();
  std::string which = q.ascending ? "lowest " : "highest ";
  std::string text = (n == 1 ? "The record with the " + which : "The " + std::to_string(n) + " records with the " + which) +
                     phrase(q.measure) + " in **" + source_name(a) + "**";
  if (n == 1) text += ", " + format_number(a.record_value);
  text += ":\n\n|";
  json columns = json::array(), rows = json::array();
  // The first record fixes the columns and their order for the whole table.
  for (auto it = a.records[0].begin(); it != a.records[0].end(); ++it) {
    text += " " + md_cell(it.key()) + " |";
    columns.push_back(table_column(it.key()));
  }
  text += "\n|";
  for (std::size_t i = 0; i < columns.size(); ++i) text += "---|";
  for (const auto& r : a.records) {
    text += "\n|";
    json row = json::object();
    // Walks the first record's keys again, not the current record's, so cells stay under their
    // headings even when a record lacks a field or has others.
    for (auto it = a.records[0].begin(); it != a.records[0].end(); ++it) {
      // A missing field or one that isn't a string becomes an empty cell. The contains test must
      // come first, because reading an absent key of a const json object with [] is undefined.
      std::string v = r.contains(it.key()) && r[it.key()].is_string() ? r[it.key()].get<std::string>() : "";
      text += " " + md_cell(v) + " |";
      row[table_column(it.key())] = v;
    }
    rows.push_back(row);
  }
  // Tells the reader that the cut fell among equal values: with records_level at 2, two more
  // records have the same measure as the last row.
  if (a.records_level > 0)
    text += "\n\n" + std::to_string(a.records_level) + " more record" + (a.records_level == 1 ? " has" : "s have") +
            " the same " + phrase(q.measure) + " as the last one shown.";
  text += truncation_note(a);
  json table = {{"type", "table"}, {"title", title_case(which) + phrase(q.measure)}, {"columns", columns}, {"rows", rows}};
  return {text, rich("Records by " + phrase(q.measure), "From " + format_number(static_cast<double>(a.rows)) + " records.",
                     json::array({table}))};
}

// Three kinds of count share the ending: distinct values, records per unit of time, and the plain
// number of records. The middle one takes its whole sentence from rate_text.
Composed counts(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  std::string text;
  json components = json::array();
  if (q.intent == Intent::count_distinct) {
    std::string group = phrase(q.group);
    text = "There are **" + format_number(static_cast<double>(a.distinct)) + "** different " + group + " values in **" +
           source_name(a) + "**";
    if (!a.groups.empty()) {
      text += ": ";
      // At most 12 names are written and the rest counted: 15 groups give 12 names "and 3 more".
      std::size_t n = std::min<std::size_t>(a.groups.size(), 12);
      for (std::size_t i = 0; i < n; ++i) text += (i ? ", " : "") + md_cell(a.groups[i].group);
      if (a.groups.size() > n) text += " and " + std::to_string(a.groups.size() - n) + " more";
    }
    text += ".";
    components.push_back(metric(title_case(group) + " values", format_number(static_cast<double>(a.distinct))));
    std::vector<std::pair<std::string, double>> points;
    // Plots each group's record count and not its value, to agree with the chart's title. Without
    // groups no chart is added.
    for (std::size_t i = 0; i < std::min<std::size_t>(a.groups.size(), 12); ++i)
      points.emplace_back(a.groups[i].group, static_cast<double>(a.groups[i].count));
    if (!points.empty()) components.push_back(chart("Records per " + group, points));
  } else if (q.rate) {
    text = rate_text(a, static_cast<double>(a.rows), "number of records");
    components.push_back(metric("Records", format_number(static_cast<double>(a.rows))));
  } else {
    // share_line is empty for an ordinary count, so its sentence leads only when a share was asked
    // for. It ends in a blank line, which sets the two apart.
    text = share_line(a, static_cast<double>(a.rows), "the records") + "**" + source_name(a) + "** holds **" +
           format_number(static_cast<double>(a.rows)) + "** records";
    if (a.range) text += ", from " + a.range->first + " to " + a.range->second;
    text += ".";
    components.push_back(metric("Records", format_number(static_cast<double>(a.rows))));
    components.push_back(metric("Columns", std::to_string(a.profile.columns.size())));
    if (a.range) components.push_back(metric("Date range", a.range->first + " – " + a.range->second));
  }
  text += findings_text(findings) + truncation_note(a);
  return {text, rich(q.intent == Intent::count_distinct ? "Distinct " + phrase(q.group) + " values" : "Record count",
                     a.source ? a.source->name : std::string(), components)};
}

Composed summary(const Analysis& a, const TurnInput& in, const std::vector<Finding>& findings) {
  std::string text;
  if (!in.workspace.company_name.empty()) text = "For **" + md_cell(in.workspace.company_name) + "**: ";
  const auto& p = a.profile;
  text += "**" + source_name(a) + "**" + (a.source && !a.source->type.empty() ? " (" + a.source->type + ")" : "") + " holds " +
          format_number(static_cast<double>(a.rows)) + " records with " + std::to_string(p.columns.size()) + " columns";
  if (a.range) text += ", from " + a.range->first + " to " + a.range->second;
  text += ".\n\n| Column | Type | Filled | Distinct |\n|---|---|---:|---:|";
  json table_rows = json::array();
  // Each column goes into the Markdown table and the component rows in one pass. The text gets
  // formatted numbers, while the component keeps filled and distinct as raw numbers.
  for (const auto& c : p.columns) {
    text += "\n| " + md_cell(c.name) + " | " + kind_name(c.kind) + " | " + format_number(static_cast<double>(c.filled)) + " | " +
            format_number(static_cast<double>(c.distinct)) + " |";
    table_rows.push_back({{"Column", c.name}, {"Type", kind_name(c.kind)}, {"Filled", c.filled}, {"Distinct", c.distinct}});
  }
  json components = json::array(
      {metric("Records", format_number(static_cast<double>(a.rows))), metric("Columns", std::to_string(p.columns.size()))});
  if (!a.measures.empty()) {
    text += "\n";
    for (const auto& [name, s] : a.measures) {
      text += "\n- **" + md_cell(name) + "**: total " + format_number(s.sum) + ", average " + format_number(s.avg) + ", from " +
              format_number(s.min) + " to " + format_number(s.max);
      components.push_back(metric("Total " + phrase(name), format_number(s.sum), "Average " + format_number(s.avg)));
    }
  }
  for (const auto& [name, groups] : a.dimensions) {
    // An empty dimension has no front() to read and would leave a total of 0 to divide by.
    if (groups.empty()) continue;
    // The share is taken of the records counted in these groups: counts of 60, 30 and 10 give 60%
    // for the first. The first group is called the most frequent, so the list must arrive ordered
    // by count.
    double all = 0;
    for (auto& g : groups) all += static_cast<double>(g.count);
    text += "\n- **" + md_cell(name) + "**: " + std::to_string(groups.size()) + " values; the most frequent is " +
            md_cell(groups.front().group) + " (" + format_percent(static_cast<double>(groups.front().count) / all) +
            " of records)";
  }
  if (a.all_sources.size() > 1) {
    text += "\n\nThe workspace has " + std::to_string(a.all_sources.size()) + " data sources:";
    for (const auto& [s, n] : a.all_sources) {
      text += ' ';
      text += md_cell(s->name);
      text += " (";
      text += format_number(static_cast<double>(n));
      text += " records)";
      // Recognises the last source by its address, to end the list with a full stop instead of a
      // comma. This works because the loop binds by reference; with copies no address would match.
      text += &s == &a.all_sources.back().first ? "." : ",";
    }
  }
  text += findings_text(findings) + truncation_note(a);
  components.push_back({{"type", "table"},
                        {"title", "Columns"},
                        {"columns", json::array({"Column", "Type", "Filled", "Distinct"})},
                        {"rows", table_rows}});
  return {text, rich("Summary of " + (a.source ? a.source->name : std::string("the data")),
                     format_number(static_cast<double>(a.rows)) + " records, " + std::to_string(p.columns.size()) + " columns.",
                     components)};
}

}  // namespace velmora::agent
