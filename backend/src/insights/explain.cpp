/*
 * Writes the opening answer for a saved insight and the question that follows it. It reads the
 * saved figures, loads the organisation's sources again, finds the insight's source by id and
 * turns the saved column names back into indexes. The kind of insight then decides which table is
 * built: recent periods, shares by segment, or the days around an event. If the source or a needed
 * column is gone, the answer still has the saved text, reason and next steps.
 */
#include "insights/explain.hpp"

#include <algorithm>
#include <map>

#include "agent/format.hpp"
#include "insights/engine.hpp"
#include "insights/store.hpp"

namespace velmora::insights {

namespace {

using agent::format_number;
using agent::format_percent;
using agent::md_cell;

// Holds a reference to the source's table, so the loaded sources must outlive it. A measure of -1
// counts rows and a segment of -1 means no filter.
struct Context {
  const Table& t;
  Shape s;
  int measure = -1;
  int segment = -1;  // column index
  std::int32_t code = -1;
};

// Exact, case-sensitive match; the first column wins when names repeat, and -1 means the column is
// not there.
int column_named(const Table& t, const std::string& name) {
  for (int i = 0; i < static_cast<int>(t.columns().size()); ++i)
    if (t.columns()[i].name == name) return i;
  return -1;
}

bool in_segment(const Context& c, std::size_t r) {
  if (c.segment < 0) return true;
  const Column& col = c.t.columns()[c.segment];
  return col.kind[r] == Cell::text && static_cast<std::int32_t>(col.value[r]) == c.code;
}

/// The measure by period (day when grain is null) over the rows of the segment.
std::map<std::int32_t, std::pair<double, std::int64_t>> series(const Context& c, const Grain* grain) {
  std::map<std::int32_t, std::pair<double, std::int64_t>> out;
  const Column& d = c.t.columns()[c.s.date];
  for (std::size_t r = 0; r < c.t.rows(); ++r) {
    if (d.kind[r] != Cell::day || !in_segment(c, r)) continue;
    bool ok = false;
    double v = cell_measure(c.t, c.measure, r, ok);
    auto day = static_cast<std::int32_t>(d.value[r]);
    // The slot is made before the measure is checked, so a row without a number still counts as a
    // row. A day with the cells 10 and empty ends as sum 10, rows 2.
    auto& slot = out[grain ? period_of(day, *grain) : day];
    if (ok) slot.first += v;
    ++slot.second;
  }
  return out;
}

std::string series_table(const Context& c, Grain g, std::int32_t last) {
  auto s = series(c, &g);
  std::string name = measure_name(c.t, c.measure);
  std::string md =
      "| " + std::string(g == Grain::month ? "Month" : "Week") + " | " + md_cell(name) + " | Rows |\n|---|---:|---:|\n";
  // Covers six periods ending at last. Missing older periods are left out, but the final two
  // appear even with no rows, since a drop to zero is itself worth showing. With last = 24310, a
  // missing 24307 is skipped and a missing 24309 is printed as 0.
  for (std::int32_t p = last - 5; p <= last; ++p) {
    auto it = s.find(p);
    if (it == s.end() && p < last - 1) continue;
    double v = it == s.end() ? 0 : it->second.first;
    std::int64_t n = it == s.end() ? 0 : it->second.second;
    md += "| " + period_code(p, g) + " | " + format_number(v) + " | " + std::to_string(n) + " |\n";
  }
  return md;
}

// Reverses period_code. For months, "2025-11" is read as the day 2025-11-01 and becomes 24310; a
// month that cannot be parsed gives 0.
std::int32_t period_from_code(const std::string& code, Grain g) {
  std::int32_t day = 0;
  if (g == Grain::month) return parse_day(code + "-01", day) ? period_of(day, g) : 0;
  // "2025-W11": the Monday of ISO week 1 is the Monday of the week holding 4 January.
  int year = std::atoi(code.substr(0, 4).c_str()), week = std::atoi(code.substr(6).c_str());
  // For "2025-W11", 4 January 2025 lies in the week starting 30 December 2024, and ten weeks later
  // is the week of 10 March 2025.
  return period_of(days_from_civil(year, 1, 4), g) + week - 1;
}

}  // namespace

Explanation explain(store::Conn& conn, const std::string& user_id, const std::string& organisation_id, const json& insight) {
  Explanation e;
  // Parsing is told not to throw, so damaged evidence becomes an empty object and the defaults
  // below take over instead of failing the request.
  json evidence = json::parse(insight.value("evidence_json", "{}"), nullptr, false);
  if (!evidence.is_object()) evidence = json::object();
  json figures = evidence.value("figures", json::object());
  std::string kind = evidence.value("kind", ""), title = insight.value("title", "");
  std::string measure = figures.value("measure", "Rows");
  std::string seg_col = figures.value("segmentColumn", ""), segment = figures.value("segment", "");

  e.answer = "**" + md_cell(title) + "**\n\n" + insight.value("description", "") + "\n\n";
  std::string source_id = insight.value("source_id", "");
  auto sources = load_sources(conn, user_id, organisation_id);
  // load_sources builds the ids the same way for generate, which is why the stored source_id can
  // be compared directly.
  auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceRows& s) { return s.id == source_id; });
  if (it == sources.end()) {
    e.answer += "The rows of " + md_cell(insight.value("source_label", "this source")) +
                " are no longer stored, so the figures above are those of the last detection.\n\n";
  } else {
    Context c{it->table, shape_of(it->table)};
    c.measure = measure == "Rows" ? -1 : column_named(c.t, measure);
    if (!seg_col.empty()) {
      c.segment = column_named(c.t, seg_col);
      if (c.segment >= 0) {
        auto code = c.t.columns()[c.segment].codes.find(segment);
        // A segment value the column no longer holds gets -2, which is not an index into texts, so
        // the rows of another value are not shown in its place.
        c.code = code == c.t.columns()[c.segment].codes.end() ? -2 : code->second;
      }
    }
    // The rows may have changed since detection. Without a date column or the named measure, the
    // period and day tables are skipped.
    bool usable = c.s.date >= 0 && (measure == "Rows" || c.measure >= 0);
    std::string where = seg_col.empty() ? "" : " for " + md_cell(seg_col) + " " + md_cell(segment);
    if (usable && (kind == "change" || kind == "trend")) {
      Grain g = figures.value("grain", "month") == "week" ? Grain::week : Grain::month;
      std::int32_t last = period_from_code(figures.value("period", ""), g);
      e.answer += "From the " + std::to_string(it->table.rows()) + " rows of " + md_cell(it->label) + ", " + md_cell(measure) +
                  where + " by " + (g == Grain::month ? "month" : "week") + ":\n\n" + series_table(c, g, last) + "\n";
    } else if (kind == "concentration" && c.segment >= 0) {
      std::vector<std::pair<std::string, double>> parts;
      const Column& col = c.t.columns()[c.segment];
      std::vector<double> sums(col.texts.size(), 0.0);
      double total = 0;
      for (std::size_t r = 0; r < c.t.rows(); ++r) {
        // The code is used as an index into sums, so cells that are not text or carry a negative
        // code must be passed over first.
        if (col.kind[r] != Cell::text || col.value[r] < 0) continue;
        bool ok = false;
        double v = cell_measure(c.t, c.measure, r, ok);
        if (ok) sums[static_cast<std::size_t>(col.value[r])] += v, total += v;
      }
      for (std::size_t i = 0; i < sums.size(); ++i) parts.emplace_back(col.texts[i], sums[i]);
      // The stable sort keeps segments with equal sums in the order of the column's texts.
      std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      e.answer += md_cell(measure) + " by " + md_cell(seg_col) + " over all " + std::to_string(it->table.rows()) + " rows of " +
                  md_cell(it->label) + ":\n\n| " + md_cell(seg_col) + " | " + md_cell(measure) + " | Share |\n|---|---:|---:|\n";
      // Up to ten segments are listed, but shares are of the total over all summed segments, so
      // the printed shares may add up to less than 100%. A total of zero or less prints a share of
      // 0.
      for (std::size_t i = 0; i < parts.size() && i < 10; ++i)
        e.answer += "| " + md_cell(parts[i].first) + " | " + format_number(parts[i].second) + " | " +
                    format_percent(total > 0 ? parts[i].second / total : 0) + " |\n";
      e.answer += "\n";
    } else if (usable && (kind == "outlier" || kind == "gap")) {
      std::int32_t centre = 0, to = 0;
      bool outlier = kind == "outlier";
      parse_day(figures.value(outlier ? "day" : "from", ""), centre);
      // An outlier is a single day, so both ends of the window are the same; a gap keeps separate
      // ends.
      to = centre;
      if (!outlier) parse_day(figures.value("to", ""), to);
      auto days = series(c, nullptr);
      std::vector<std::pair<std::int32_t, std::pair<double, std::int64_t>>> shown;
      // The map holds only days that have rows, so the steps count such days, not calendar days.
      // With rows on days 10 to 16 and an outlier on 13, lower_bound steps back to 10 and
      // upper_bound moves past 16, so seven days are shown. Near either end of the data fewer are
      // shown.
      auto first = days.lower_bound(centre);
      auto before = first;
      for (int k = 0; k < 3 && before != days.begin(); ++k) --before;
      auto after = days.upper_bound(to);
      for (int k = 0; k < 3 && after != days.end(); ++k) ++after;
      for (auto d = before; d != after; ++d) shown.emplace_back(d->first, d->second);
      e.answer +=
          "The days around it in " + md_cell(it->label) + ":\n\n| Day | " + md_cell(measure) + " | Rows |\n|---|---:|---:|\n";
      for (const auto& [day, v] : shown)
        e.answer += "| " + day_text(day) + " | " + format_number(v.first) + " | " + std::to_string(v.second) + " |\n";
      e.answer += "\n";
    }
  }
  std::string why = evidence.value("whyGenerated", "");
  if (!why.empty()) e.answer += "**Why this was flagged:** " + why + "\n\n";
  std::string actions = insight.value("recommended_actions", "");
  if (!actions.empty()) {
    e.answer += "**Suggested next steps:**\n";
    std::size_t start = 0;
    // Splits the actions that generate joined with newlines. After a trailing newline start equals
    // the length, where substr is still valid and gives an empty line, which is dropped.
    while (start <= actions.size()) {
      std::size_t end = actions.find('\n', start);
      std::string line = actions.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) e.answer += "- " + line + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  // A question the analyst answers from the same rows, so the conversation goes on from there.
  // Naming the source keeps it from answering from another table with the same columns.
  std::string grain = figures.value("grain", "month"), in = " in " + insight.value("source_label", "");
  // Trends, and changes without a segment, reach the last branch, for example "Show the Revenue
  // trend by month in Orders".
  if (kind == "concentration") e.prompt = "Show " + measure + " by " + seg_col + in;
  else if (kind == "change" && !segment.empty()) e.prompt = "Show the " + measure + " trend by " + grain + " for " + segment + in;
  else if (kind == "outlier") e.prompt = "Show the " + measure + " trend by day" + in;
  else if (kind == "gap") e.prompt = "Show the number of rows by week" + in;
  else e.prompt = "Show the " + measure + " trend by " + grain + in;
  return e;
}

}  // namespace velmora::insights
