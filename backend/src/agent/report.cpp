/*
 * Turns a request for a report into a JSON report and its Markdown text. write_report profiles the
 * sources, lets choose pick one source and its columns, and cuts the rows into the asked period
 * and the one before it. Both sets go into a second Workbench, whose figures feed the metrics, the
 * table, the insights and the recommendations. report_markdown then renders the finished JSON, so
 * the text shows the same figures as the stored report. An empty previous period or a previous
 * total of zero is handled apart throughout, since no percentage can be formed from it.
 */
#include "agent/report.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "agent/format.hpp"
#include "agent/question.hpp"
#include "agent/report_period.hpp"

namespace velmora::agent {

namespace {

bool has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Only the first byte changes, so the rest of a column or source name keeps its own capitals.
std::string capitalised(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// "+12.5%", "-3%"; empty when there is nothing to compare with.
std::string change_text(double now, double before) {
  // Callers take the empty text as the sign that no percentage exists, so this must not become
  // "0%".
  if (before == 0) return "";
  // Dividing by the absolute value keeps the sign true for negative figures: from -100 to -50 is
  // 50 / 100, a rise of 50%.
  double f = (now - before) / std::fabs(before);
  return (f > 0 ? "+" : "") + format_percent(f);
}

std::string compared(double now, double before, const std::string& previous_label) {
  std::string change = change_text(now, before);
  if (change.empty()) return "No figure for " + previous_label + " to compare with";
  return change + " on " + previous_label + " (" + format_number(before) + ")";
}

// The rows of a source whose date falls within the period.
Source within(const Source& s, const std::vector<std::string>& rows, const std::string& date_column, const std::string& from,
              const std::string& to) {
  // The copy keeps the source's id, name and type, and its rows stay the raw text they were.
  Source out{s.id, s.name, s.type, {}, 0};
  for (const auto& raw : rows) {
    // With exceptions switched off, a row that is not valid JSON parses to a discarded value,
    // fails is_object and is skipped.
    json row = json::parse(raw, nullptr, false);
    if (!row.is_object() || !row.contains(date_column) || !row[date_column].is_string()) continue;
    auto day = iso_day(row[date_column].get<std::string>());
    // Days are compared as text, which gives calendar order only because ISO days have a fixed
    // width with the year first. Both ends of the period are included.
    if (day && *day >= from && *day <= to) out.rows.push_back(raw);
  }
  return out;
}

// The columns the report is built on. An empty name means the source has no such column, and the
// report then does without that part.
struct Layout {
  std::size_t source = 0;
  std::string date, group, measure;
  std::vector<std::string> measures;  // the measure first, then other number columns, at most 3
};

// The source the request names, else the first with dates and numbers, else the first.
Layout choose(const std::string& question, const std::vector<Source>& sources, const std::vector<Profile>& profiles) {
  // Expects at least one source, and profiles in the same order as sources, because both are read
  // with the same index.
  auto asked = words_of(question);
  std::vector<std::string> stems;
  for (auto& w : asked) stems.push_back(stem(w));
  std::optional<std::size_t> named, usable;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // One shared word is enough, compared by stem: "sales report" names a source called "Sale
    // Lines". Stems of one or two letters are ignored, and the first source that matches is kept.
    for (auto& w : words_of(sources[i].name))
      if (stem(w).size() > 2 && has(stems, stem(w)) && !named) named = i;
    bool dated = std::any_of(profiles[i].columns.begin(), profiles[i].columns.end(),
                             [](const Column& c) { return c.kind == ColumnKind::date; });
    if (dated && !default_measure(profiles[i]).empty() && !usable) usable = i;
  }
  Layout l;
  // A named source wins even if it has no dates or numbers.
  l.source = named ? *named : usable ? *usable : 0;
  const Profile& p = profiles[l.source];
  l.measure = default_measure(p);
  if (!l.measure.empty()) l.measures.push_back(l.measure);
  for (const auto& c : p.columns) {
    if (c.kind == ColumnKind::date && l.date.empty()) l.date = c.name;
    // A split needs at least two values to compare, and more than 30 would leave segments too
    // small to tell much. The first text column in that range is taken.
    if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && l.group.empty()) l.group = c.name;
  }
  // The extra measures must have fewer than 90% distinct values: of 100 rows, 89 different values
  // pass (890 < 900) and 90 do not. The main measure is not put to this test.
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && c.name != l.measure && l.measures.size() < 3 &&
        c.distinct * 10 < std::max<std::int64_t>(p.rows, 1) * 9)  // an id column counts nothing
      l.measures.push_back(c.name);
  return l;
}

struct Segment {
  std::string name;
  double now = 0, before = 0;
};

}  // namespace

// Needs the exact word "report" and one of the words for making one: "give me a report on sales"
// passes, "what does the report say" does not. Words are not stemmed, so "reports" is not enough.
bool asks_for_report(const std::string& question) {
  auto words = words_of(question);
  if (!has(words, "report")) return false;
  for (const char* verb : {"create", "make", "build", "generate", "write", "prepare", "produce", "draft", "compile", "give",
                           "need", "want", "run", "new"})
    if (has(words, verb)) return true;
  return false;
}

// On both early returns only the Markdown explains the outcome and w.report is left unassigned, so
// a caller can't count on a report being there.
WrittenReport write_report(const std::string& question, const std::vector<Source>& sources) {
  WrittenReport w;
  if (sources.empty()) {
    w.markdown =
        "There is no data in this workspace yet, so there is nothing to report on. Import a file on the Data screen, then ask "
        "for the report again.";
    return w;
  }
  std::vector<Profile> profiles;
  Workbench all(sources);
  for (std::size_t i = 0; i < sources.size(); ++i) profiles.push_back(all.profile(i));
  Layout l = choose(question, sources, profiles);
  const Source& src = sources[l.source];
  w.source_name = src.name;
  std::string what = l.measure.empty() ? "Records" : l.measure;

  // Stays empty when the source has no date column or no date range; the report then covers all
  // records and compares nothing.
  std::optional<ReportPeriod> period;
  std::pair<std::string, std::string> span;
  if (!l.date.empty()) {
    if (auto r = all.date_range(l.source, l.date)) {
      span = *r;
      // The period is worked out from the last date in the data, so a source that ends in March is
      // not measured against today.
      period = report_period(question, r->second);
    }
  }
  // The report reads the records whole: its periods follow the report's own day rule.
  Source now{src.id, src.name, src.type, all.raw_rows(l.source), 0}, before{src.id, src.name, src.type, {}, 0};
  std::string label = "All records", previous_label;
  if (period) {
    // The rows are moved out first because now is about to be replaced while both cuts still read
    // from them. Rows without a readable date fall out of both periods.
    const auto rows = std::move(now.rows);
    now = within(src, rows, l.date, period->from, period->to);
    before = within(src, rows, l.date, period->previous_from, period->previous_to);
    label = period->label;
    previous_label = period->previous_label;
  }
  std::string title = capitalised(src.name) + " report: " + label;
  // Checked before any figure is worked out; with a period, the answer also says which dates the
  // data does cover.
  if (now.rows.empty()) {
    w.markdown =
        "# " + title + "\n\n_" + label + "_\n\nThere are no records in **" + md_cell(src.name) + "** for " + label +
        (period ? ", so there are no figures to report: the data runs from " + span.first + " to " + span.second + "." : ".") +
        " No report was saved.";
    return w;
  }

  // From here on index 0 is the asked period and index 1 the previous one. The second source is
  // always there, though empty when there is no period, so the calls below need no special case.
  Workbench bench(std::vector<Source>{now, before});
  const bool compare = period.has_value();
  std::int64_t rows_now = bench.row_count(0), rows_before = bench.row_count(1);
  w.records = rows_now;
  json components = json::array(), insights = json::array(), recommendations = json::array();
  auto metric = [&](const std::string& name, double a, double b) {
    components.push_back({{"type", "metric"},
                          {"title", name},
                          {"value", format_number(a)},
                          {"description", compare ? compared(a, b, previous_label) : ""}});
  };
  metric("Records", static_cast<double>(rows_now), static_cast<double>(rows_before));
  // The headline figure is the record count until the first measure replaces it. Shares, the
  // summary and the advice all rest on this pair.
  double total_now = static_cast<double>(rows_now), total_before = static_cast<double>(rows_before);
  for (std::size_t i = 0; i < l.measures.size(); ++i) {
    auto a = bench.stats(0, l.measures[i]), b = bench.stats(1, l.measures[i]);
    metric("Total " + l.measures[i], a.sum, b.sum);
    if (i == 0) {
      total_now = a.sum;
      total_before = b.sum;
      // Without values there is no average to show. A missing earlier average is passed as 0,
      // which compared words as having no figure to compare with.
      if (a.count > 0) metric("Average " + l.measures[i] + " per record", a.avg, b.count > 0 ? b.avg : 0);
    }
  }

  // Segments: the grouping column's values, with this period's and the previous one's figure.
  std::vector<Segment> segments;
  if (!l.group.empty()) {
    Agg agg = l.measure.empty() ? Agg::count : Agg::sum;
    // Joins the two periods by segment name. With A 60 and B 40 now, and A 50 and C 20 before, the
    // list becomes A (60, 50), B (40, 0), C (0, 20): matched names are erased, so what remains in
    // the map existed only before.
    std::map<std::string, double> earlier;
    for (const auto& g : bench.by_group(1, l.group, l.measure, agg)) earlier[g.group] = g.value;
    for (const auto& g : bench.by_group(0, l.group, l.measure, agg)) {
      segments.push_back({g.group, g.value, earlier.count(g.group) ? earlier[g.group] : 0});
      earlier.erase(g.group);
    }
    for (const auto& [name, value] : earlier) segments.push_back({name, 0, value});  // gone this period
    json columns = json::array({l.group, what, "Share"});
    // Without records in the previous period its column would show a zero for every segment.
    const bool beside = compare && rows_before > 0;
    if (beside) {
      columns.push_back(previous_label);
      columns.push_back("Change");
    }
    json rows = json::array();
    // Takes the order by_group returned, with no sorting here, and at most five segments.
    for (std::size_t i = 0; i < segments.size() && i < 5; ++i) {
      const auto& s = segments[i];
      if (s.now == 0 && s.before != 0) break;  // only segments of this period rank
      json row = {
          {l.group, s.name}, {what, format_number(s.now)}, {"Share", total_now != 0 ? format_percent(s.now / total_now) : ""}};
      // The cells are keyed by column title, so these keys must equal the titles pushed above.
      if (beside) {
        row[previous_label] = format_number(s.before);
        row["Change"] = change_text(s.now, s.before);
      }
      rows.push_back(row);
    }
    components.push_back({{"type", "table"}, {"title", "Top " + l.group + " by " + what}, {"columns", columns}, {"rows", rows}});
  }

  // What stands out, and what follows from it.
  std::string change = compare ? change_text(total_now, total_before) : "";
  std::string summary = format_number(static_cast<double>(rows_now)) + " records of " + src.name + " in " + label + ". " +
                        capitalised(what) + " came to " + format_number(total_now);
  if (!change.empty()) summary += ", " + change + " on " + previous_label + " (" + format_number(total_before) + ")";
  else if (compare) summary += "; there is no data for " + previous_label + " to compare with";
  summary += ".";
  // The same fraction as in change_text, kept as a number for the thresholds below.
  double f = total_before != 0 ? (total_now - total_before) / std::fabs(total_before) : 0;
  std::string size = format_percent(std::fabs(f));  // "fell 28.6%", the sign is in the verb
  if (!change.empty() && total_now == total_before)
    insights.push_back(capitalised(what) + " was unchanged at " + format_number(total_now) + " on " + previous_label + ".");
  else if (!change.empty())
    insights.push_back(capitalised(what) + " " + (total_now > total_before ? "rose " : "fell ") + size + " from " +
                       format_number(total_before) + " in " + previous_label + " to " + format_number(total_now) + ".");
  // top, gain, drop and weakest point into segments, so the list must not grow or be reordered
  // from here on. A leading segment with a figure of zero is not named as leader.
  const Segment* top = segments.empty() || segments[0].now == 0 ? nullptr : &segments[0];
  double top_share = top && total_now != 0 ? top->now / total_now : 0;
  if (top)
    insights.push_back(top->name + " led " + l.group + " with " + format_number(top->now) + " (" + format_percent(top_share) +
                       " of " + what + ").");
  const Segment* gain = nullptr;
  const Segment* drop = nullptr;
  // Without earlier records each segment with a positive figure would look like a gain.
  if (compare && rows_before > 0)
    for (const auto& s : segments) {
      // Ranked by the amount moved, not by percentage: 100 to 150 beats 10 to 30. On a tie the
      // earlier segment stays. New segments count from 0, and those gone this period count as a
      // loss of their whole figure.
      double d = s.now - s.before;
      if (d > 0 && (!gain || d > gain->now - gain->before)) gain = &s;
      if (d < 0 && (!drop || d < drop->now - drop->before)) drop = &s;
    }
  if (gain)
    insights.push_back(gain->name + " gained the most: " + format_number(gain->before) + " to " + format_number(gain->now) + ".");
  if (drop)
    insights.push_back(drop->name + " lost the most: " + format_number(drop->before) + " to " + format_number(drop->now) + ".");

  // At most one of these four is given. The limits are inclusive: 1000 to 950 is exactly -5% and
  // asks for the cause, while 1000 to 960 counts as steady.
  if (compare && rows_before == 0)
    recommendations.push_back("There is no data for " + previous_label +
                              "; add the earlier records so the next report can show how the figures move.");
  else if (!change.empty() && f <= -0.05)
    recommendations.push_back(
        "Find out why " + what + " fell " + size + " on " + previous_label +
        (drop ? ", starting with " + drop->name + ", which lost " + format_number(drop->before - drop->now) : "") + ".");
  else if (!change.empty() && f >= 0.05)
    recommendations.push_back("Keep what lifted " + what + " " + size +
                              (gain ? ": " + gain->name + " added " + format_number(gain->now - gain->before) : "") +
                              ", and check whether it can carry over to the other " + l.group + " values.");
  else if (!change.empty())
    recommendations.push_back(capitalised(what) + " held steady (" + change + "); look for growth beyond the current mix.");
  // With a single segment the share would say nothing about dependence, so at least two are
  // required.
  if (top && top_share >= 0.5 && segments.size() > 1)
    recommendations.push_back(top->name + " brings in " + format_percent(top_share) + " of " + what +
                              "; a setback there would hit the total hard, so build up the other " + l.group + " values.");
  // The weakest must have a positive figure, must not be the leader and must stay under a tenth:
  // 80 of 1000 is 8% and is named, 100 is not.
  if (segments.size() > 2) {
    const Segment* weakest = nullptr;
    for (const auto& s : segments)
      if (s.now > 0 && (!weakest || s.now < weakest->now)) weakest = &s;
    if (weakest && weakest != top && total_now != 0 && weakest->now / total_now < 0.1)
      recommendations.push_back("Review " + weakest->name + ", which brought only " + format_percent(weakest->now / total_now) +
                                " of " + what + ".");
  }

  // The column titles and figures are already formatted text here; report_markdown does no
  // arithmetic.
  w.report = {{"title", title},           {"period", label},      {"summary", summary},
              {"components", components}, {"insights", insights}, {"recommendations", recommendations},
              {"source", src.name}};
  w.markdown = report_markdown(w.report);
  return w;
}

// Expects a JSON object. Missing or non-text fields are rendered as empty text, and a component of
// an unknown type is left out.
std::string report_markdown(const json& r) {
  auto text = [](const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string md = "# " + text(r, "title") + "\n\n_" + text(r, "period") + "_\n\n";
  if (!text(r, "summary").empty()) md += text(r, "summary") + "\n\n";
  for (const auto& c : r.value("components", json::array())) {
    std::string type = text(c, "type");
    if (type == "metric") {
      md += "### " + text(c, "title") + "\n**" + text(c, "value") + "**\n" + text(c, "description") + "\n\n";
    } else if (type == "table") {
      md += "### " + text(c, "title") + "\n|";
      std::string sep = "|";
      // A table component must carry both "columns" and "rows": [] on a const object does not
      // create a missing key. Column titles have to be strings.
      for (const auto& col : c["columns"]) {
        md += " " + md_cell(col.get<std::string>()) + " |";
        sep += " --- |";
      }
      md += "\n" + sep + "\n";
      for (const auto& row : c["rows"]) {
        md += "|";
        // The column list sets the cell order, not the row object, and a row without a given key
        // yields an empty cell, which keeps the table aligned.
        for (const auto& col : c["columns"]) {
          md += ' ';
          md += md_cell(text(row, col.get<std::string>().c_str()));
          md += " |";
        }
        md += "\n";
      }
      md += "\n";
    }
  }
  // The heading is written only when there is something under it.
  auto list = [&](const char* key, const char* heading) {
    auto items = r.value(key, json::array());
    if (items.empty()) return;
    md += std::string("## ") + heading + "\n";
    for (const auto& item : items) md += "- " + item.get<std::string>() + "\n";
    md += "\n";
  };
  list("insights", "Key insights");
  list("recommendations", "Recommended next steps");
  while (!md.empty() && md.back() == '\n') md.pop_back();
  return md;
}

}  // namespace velmora::agent
