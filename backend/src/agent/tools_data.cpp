// The analyst's own tools: figures of one source by SQL over its rows, the look at every
// source, the account, what stands out, and the profile of a table the client only described.
#include <algorithm>
#include <ctime>

#include "agent/question_words.hpp"
#include "agent/tools.hpp"
#include "sources/cells.hpp"

namespace velmora::agent {

namespace {

void take_range(Analysis& a, const Scope& bench) {  // by the date the question reads, if it reads one
  // A question without a date column of its own falls back on one from the profile; with neither,
  // a.range keeps what it held.
  auto date = a.question.date.empty() ? first_date(a.profile) : a.question.date;
  if (!date.empty()) a.range = bench.bench.date_range(bench.src, date);
}

// The question's rows without its number bounds: the whole its bounded figure is a part of.
Scope unbounded(ToolContext& t) {
  const Question& q = t.a.question;
  // Without a share column just the value lists (in, not_in) stay. With one, just its own `in`
  // filter goes and number bounds remain: for region in West and revenue above 100, a share column
  // of region leaves revenue above 100. The period is kept either way, and the rows are narrowed
  // afresh, so the scope cached in the Analysis is not touched.
  std::vector<Filter> kept;
  for (const auto& f : q.filters)
    if (q.share_column.empty() ? f.op == Filter::Op::in || f.op == Filter::Op::not_in
                               : !(f.op == Filter::Op::in && f.column == q.share_column))
      kept.push_back(f);
  return {t.bench, t.bench.narrow(q.source, kept, q.from_day.empty() ? std::string() : q.date, q.from_day, q.to_day)};
}

// rate: the days (weeks, months, ...) from the question's first day to its last, within the data.
void take_span(Analysis& a) {
  const Question& q = a.question;
  if (!q.rate || !a.data_range) return;
  // timegm reads the fields as UTC, so the server's time zone cannot move a day; noon keeps the
  // time well away from either midnight.
  auto day_number = [](const std::string& iso) {
    std::tm tm{};
    tm.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(iso.substr(8, 2));
    tm.tm_hour = 12;
    return static_cast<long>(timegm(&tm) / 86400);
  };
  auto iso_of = [](long day) {
    std::time_t t = static_cast<std::time_t>(day) * 86400 + 43200;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[16];
    std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
    return std::string(b);
  };
  long first = day_number(a.data_range->first), last = day_number(a.data_range->second);
  if (!q.from_day.empty()) first = std::max(first, day_number(q.from_day));
  // to_day is the first day after the period, hence the - 1. A period up to 2025-04-01 over data
  // ending 2025-03-20 stops at 20 March, the earlier of that day and 31 March.
  if (!q.to_day.empty()) last = std::min(last, day_number(q.to_day) - 1);
  // The question's period and the data do not overlap, so the span fields stay as they were.
  if (last < first) return;
  a.span_from = iso_of(first);
  a.span_last = iso_of(last);
  double days = static_cast<double>(last - first + 1);
  // Months on one running count, which lets the cases below subtract across years: January 2025 is
  // 24300, November 2024 is 24298.
  auto months = [&](const std::string& d) { return std::stoi(d.substr(0, 4)) * 12 + std::stoi(d.substr(5, 2)) - 1; };
  int m0 = months(a.span_from), m1 = months(a.span_last);
  // Days and weeks measure length, so weeks can be fractional: 79 days are about 11.29. The larger
  // units count each calendar unit touched, even in part: November 2024 to March 2025 gives 5
  // months, 2 quarters (24302 / 3 - 24298 / 3 + 1) and 2 years.
  switch (*q.rate) {
    case Grain::day:
      a.span = days;
      break;
    case Grain::week:
      a.span = days / 7.0;
      break;
    case Grain::month:
      a.span = m1 - m0 + 1;
      break;
    case Grain::quarter:
      a.span = m1 / 3 - m0 / 3 + 1;
      break;
    case Grain::year:
      a.span = m1 / 12 - m0 / 12 + 1;
      break;
  }
}

// A trend split by a column: the values named together ("Online and Retail by quarter"), else the
// column's largest values ("revenue by region by month"), each followed on its own rather than
// added into one line.
void follow_each(ToolContext& t, Agg agg) {
  const Question& q = t.a.question;
  t.a.series.clear();
  t.a.series_of = 0;
  if (q.group.empty()) return;
  constexpr std::size_t kMost = 6;
  std::vector<Filter> filters = q.filters;
  std::vector<std::string> values;
  // The slot of the filter that is rewritten for each value. It starts one past the end, which is
  // where the new filter lands when the question names no list of its own.
  std::size_t at = filters.size();
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (filters[i].column == q.group && filters[i].op == Filter::Op::in && filters[i].values.size() >= 2 &&
        filters[i].values.size() <= kMost) {
      values = filters[i].values;
      at = i;
      break;
    }
  if (values.empty()) {
    auto bench = t.scoped();
    // The values to follow are picked by their sum, or by row count for a count, even when the
    // lines themselves show another figure such as an average. A single group is not worth
    // splitting and returns with no series.
    auto groups = bench.bench.by_group(bench.src, q.group, q.measure, agg == Agg::count ? Agg::count : Agg::sum);
    if (groups.size() < 2) return;
    for (std::size_t i = 0; i < groups.size() && i < kMost; ++i) values.push_back(groups[i].group);
    // The number of groups before the cut to six, so a reader of the Analysis can tell that some
    // were left out; it stays 0 when the question named the values itself.
    t.a.series_of = groups.size();
    filters.push_back({q.group, Filter::Op::in, {}});
  }
  for (const auto& value : values) {
    std::vector<Filter> one = filters;
    // Each line starts again from the whole source with all the question's filters, but with this
    // one reduced to a single value, so the lines share every other condition.
    one[at].values = {value};
    auto src = t.bench.narrow(q.source, one, q.from_day.empty() ? std::string() : q.date, q.from_day, q.to_day);
    t.a.series.emplace_back(value, q.per.empty() ? t.bench.by_period(src, q.date, q.measure, agg, q.grain)
                                                 : t.bench.ratio_by_period(src, q.date, q.measure, q.per, q.grain));
  }
}

// record: the rows with the highest (lowest) measure, read the way the typed columns read it.
void take_records(Analysis& a, const Scope& bench) {
  const Question& q = a.question;
  std::vector<std::pair<double, nlohmann::ordered_json>> rows;
  for (const auto& raw : bench.bench.raw_rows(bench.src)) {
    // Parsing without exceptions turns a broken row into a value that is not an object, and the
    // next line skips it. Rows whose measure is absent, not text or not readable as a number are
    // left out too, so they cannot rank as zero.
    auto row = nlohmann::ordered_json::parse(raw, nullptr, false);
    if (!row.is_object() || !row.contains(q.measure) || !row[q.measure].is_string()) continue;
    auto value = sources::parse_number_cell(row[q.measure].get<std::string>());
    if (!value) continue;
    auto shown = nlohmann::ordered_json::object();
    // Keys starting with an underscore are held back from the shown row; the ordered object keeps
    // the other columns in their stored order.
    for (auto it = row.begin(); it != row.end(); ++it)
      if (!it.key().starts_with("_")) shown[it.key()] = it.value();
    rows.emplace_back(*value, std::move(shown));
  }
  // A stable sort keeps rows with equal values in the order the workbench returned them, so the
  // cut below is repeatable for the same row order.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& x, const auto& y) { return q.ascending ? x.first < y.first : x.first > y.first; });
  a.records.clear();
  a.records_level = 0;
  // A limit of 0 or less counts as 1. With values 90, 90, 90, 70 and a limit of 1, the loop below
  // widens n to 3; it stops at 10 rows however many are level.
  std::size_t n = std::min(rows.size(), static_cast<std::size_t>(std::max(q.limit, 1)));
  // "The highest" with others level with it: they are all the highest, so all are shown.
  if (q.limit <= 1)
    while (n > 0 && n < rows.size() && n < 10 && rows[n].first == rows[0].first) ++n;
  for (std::size_t i = 0; i < n; ++i) a.records.push_back(rows[i].second);
  if (n > 0) a.record_value = rows[0].first;
  // Counts the rows left out that are level with the last one shown. For 90, 90, 90, 70 and a
  // limit of 2 that is 1; for twelve equal rows and a limit of 1, ten are shown and 2 are counted
  // here.
  for (std::size_t i = n; n > 0 && i < rows.size() && rows[i].first == rows[n - 1].first; ++i) ++a.records_level;
}

// Sets the groups and their total together; code that replaces or thins out a.groups has to keep
// the two in step.
void take_groups(Analysis& a, std::vector<GroupValue> groups) {
  a.groups = std::move(groups);
  a.groups_total = 0;
  for (const auto& g : a.groups) a.groups_total += g.value;
}

// Profiles the scoped rows column by column, then picks a main measure and a grouping column and
// works out their groups and months. The picks are written into the turn's question itself, so a
// tool that runs later, such as check_trend, works with the measure chosen here.
json summarise(ToolContext& t) {
  Analysis& a = t.a;
  auto bench = t.scoped();
  // The columns' counts are those of the rows asked about ("the West region"), not the source's.
  if (bench.src != a.question.source) {
    // Only needed when scoped() narrowed the rows. Columns are matched by name, and just the two
    // counts are replaced, so a column's kind stays as the full profile has it.
    Profile scoped = bench.bench.profile(bench.src);
    for (auto& c : a.profile.columns)
      for (const auto& s : scoped.columns)
        if (s.name == c.name) {
          c.filled = s.filled;
          c.distinct = s.distinct;
        }
  }
  const std::int64_t rows = bench.bench.row_count(bench.src);
  // Refilled from nothing by the loop below, which keeps the first four number columns, the first
  // three text columns that qualify and the first date column that yields a range.
  a.range.reset();
  a.measures.clear();
  a.dimensions.clear();
  for (const auto& c : a.profile.columns) {
    if (c.kind == ColumnKind::number && a.measures.size() < 4)
      a.measures.emplace_back(c.name, bench.bench.stats(bench.src, c.name));
    // An order number splits nothing, however few records were asked about.
    if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && !id_like(c, rows) && a.dimensions.size() < 3)
      a.dimensions.emplace_back(c.name, bench.bench.by_group(bench.src, c.name, {}, Agg::count));
    if (c.kind == ColumnKind::date && !a.range) a.range = bench.bench.date_range(bench.src, c.name);
  }
  // What needs attention: how the main measure splits over the first grouping column and how it
  // moves month by month.
  Question& focus = a.question;
  // The measure is replaced whatever the question held, while a grouping column it already names
  // is kept by the loop below.
  focus.measure = default_measure(a.profile);
  for (const auto& c : a.profile.columns)
    if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && !id_like(c, rows) && focus.group.empty())
      focus.group = c.name;
  // Groups and months share this aggregate so that they describe the same figure: the measure's
  // sum, or the number of rows where no measure was found.
  Agg agg = focus.measure.empty() ? Agg::count : Agg::sum;
  if (!focus.group.empty()) take_groups(a, bench.bench.by_group(bench.src, focus.group, focus.measure, agg));
  if (auto date = first_date(a.profile); !date.empty())
    a.periods = bench.bench.by_period(bench.src, date, focus.measure, agg, Grain::month);
  if (focus.measure.empty()) focus.agg = Agg::count;
  return {{"columns", a.profile.columns.size()}, {"records", a.rows}};
}

}  // namespace

VELMORA_ANALYST_TOOL({"review_sources", [](const Question&) { return std::string("Look at the workspace's data sources"); },
                      [](ToolContext& t) {
                        json list = json::array();
                        for (std::size_t i = 0; i < t.in.sources.size(); ++i)
                          list.push_back({{"name", t.in.sources[i].name}, {"records", t.bench.row_count(i)}});
                        return json{{"sources", list}, {"company", t.in.workspace.company_name}};
                      }})

VELMORA_ANALYST_TOOL({"read_usage", [](const Question&) { return std::string("Read the plan and this month's usage"); },
                      [](ToolContext& t) {
                        // Works from the account handed in with the turn; no rows are read and the
                        // Analysis is left as it is.
                        const auto& acc = t.in.account;
                        return json{{"plan", acc.plan}, {"tokensUsed", acc.tokens_used}, {"tokenLimit", acc.token_limit}};
                      }})

VELMORA_ANALYST_TOOL({"count_records", [](const Question&) { return std::string("Count the records"); },
                      [](ToolContext& t) {
                        auto bench = t.scoped();
                        // Set here as well because scoped() updates the row count only when it
                        // narrows; for an unfiltered question it returns the source as it stands.
                        t.a.rows = bench.bench.row_count(bench.src);
                        take_range(t.a, bench);
                        take_span(t.a);
                        if (t.a.question.share_of_whole) {
                          // The period still holds for the whole: 40 orders above 100 out of 200
                          // in March give rows 40 and whole 200.
                          auto whole = unbounded(t);
                          t.a.whole = static_cast<double>(whole.bench.row_count(whole.src));
                        }
                        return json{{"records", t.a.rows}};
                      }})

VELMORA_ANALYST_TOOL({"count_distinct_values",
                      [](const Question& q) { return "Count the distinct " + phrase(q.group) + " values"; },
                      [](ToolContext& t) {
                        auto bench = t.scoped();
                        const Question& q = t.a.question;
                        t.a.distinct = bench.bench.distinct_count(bench.src, q.group);
                        t.a.groups = bench.bench.by_group(bench.src, q.group, {}, Agg::count);
                        return json{{"column", q.group}, {"distinct", t.a.distinct}};
                      }})

namespace {
// The different values of `counted` per value of `group`, most first; the group's name order
// among equal counts.
std::vector<GroupValue> distinct_by_group(Workbench& bench, std::size_t src, const std::string& group,
                                          const std::string& counted) {
  // Narrows the source once per group, so the work grows with the number of groups. In the result
  // `value` is the distinct count, which decides the order, and `count` still holds the group's
  // rows.
  std::vector<GroupValue> out;
  for (const auto& g : bench.by_group(src, group, {}, Agg::count)) {
    auto one = bench.narrow(src, {{group, Filter::Op::in, {g.group}}});
    out.push_back({g.group, static_cast<double>(bench.distinct_count(one, counted)), g.count});
  }
  std::stable_sort(out.begin(), out.end(), [](const GroupValue& a, const GroupValue& b) {
    return a.value != b.value ? a.value > b.value : a.group < b.group;
  });
  return out;
}

// The groups whose figure passes the question's bound on them.
void keep_having(Analysis& a, Filter& f) {
  // Taken before anything is dropped, since the number cannot be recovered afterwards.
  a.groups_before_having = a.groups.size();
  // "Which products have revenue above average?": above the average of the groups' figures.
  if (f.to_average && !a.groups.empty()) {
    // The mean of the group figures, each group weighing the same whatever its number of rows. It
    // is stored in the question's own bound, where later readers find the actual number. Groups of
    // 10, 20 and 60 give 30, so "above average" keeps just the 60.
    double mean = 0;
    for (const auto& g : a.groups) mean += g.value / static_cast<double>(a.groups.size());
    (f.op == Filter::Op::gt ? f.low : f.high) = mean;
  }
  // Above and below are strict, so a group exactly on the bound is dropped; the remaining case is
  // a range that includes both ends.
  std::erase_if(a.groups, [&](const GroupValue& g) {
    return f.op == Filter::Op::gt   ? !(g.value > f.low)
           : f.op == Filter::Op::lt ? !(g.value < f.high)
                                    : !(g.value >= f.low && g.value <= f.high);
  });
  // The total must cover the groups that are left, not the ones just removed.
  a.groups_total = 0;
  for (const auto& g : a.groups) a.groups_total += g.value;
}

json grouped_figures(ToolContext& t) {
  auto bench = t.scoped();
  const Question& q = t.a.question;
  // The first form that applies wins: a ratio, then a distinct count, then weekdays, then the
  // plain aggregate. If by_weekday gives no result, the groups are empty.
  if (!q.per.empty()) take_groups(t.a, bench.bench.ratio_by_group(bench.src, q.group, q.measure, q.per));
  else if (!q.distinct_of.empty()) take_groups(t.a, distinct_by_group(t.bench, bench.src, q.group, q.distinct_of));
  else if (q.weekday)
    take_groups(t.a, by_weekday(bench.bench, bench.src, q.date, q.measure, q.measure.empty() ? Agg::count : q.agg)
                         .value_or(std::vector<GroupValue>{}));
  else take_groups(t.a, bench.bench.by_group(bench.src, q.group, q.measure, q.measure.empty() ? Agg::count : q.agg));
  if (q.having) keep_having(t.a, *t.a.question.having);
  if (q.absent) {
    // The values the whole source has that the rows asked about lack.
    auto whole = t.bench.by_group(q.source, q.group, {}, Agg::count);
    auto present = bench.bench.by_group(bench.src, q.group, {}, Agg::count);
    std::vector<GroupValue> missing;
    for (const auto& g : whole)
      if (std::none_of(present.begin(), present.end(), [&](const GroupValue& x) { return x.group == g.group; }))
        missing.push_back({g.group, 0, 0});
    t.a.groups_before_having = whole.size();
    take_groups(t.a, missing);
  }
  // Computed over the scoped rows without the bound on groups, so it can hold groups that were
  // dropped from a.groups; pair the two by name, not by position.
  if (!q.also_measure.empty()) t.a.also_groups = bench.bench.by_group(bench.src, q.group, q.also_measure, q.agg);
  t.a.nested.clear();
  if (!q.within.empty() && q.per.empty()) {
    Agg agg = q.measure.empty() ? Agg::count : q.agg;
    auto outer = bench.bench.by_group(bench.src, q.within, q.measure, agg);
    // At most 12 outer groups, since each costs a narrowing and a grouping of its own. The inner
    // rows keep the question's filters and period and add one filter for the outer value.
    for (std::size_t i = 0; i < outer.size() && i < 12; ++i) {
      std::vector<Filter> one = q.filters;
      one.push_back({q.within, Filter::Op::in, {outer[i].group}});
      auto src = t.bench.narrow(q.source, one, q.from_day.empty() ? std::string() : q.date, q.from_day, q.to_day);
      t.a.nested.emplace_back(outer[i], t.bench.by_group(src, q.group, q.measure, agg));
    }
  }
  return {{"groups", t.a.groups.size()}, {"total", t.a.groups_total}, {"within", t.a.nested.size()}};
}
}  // namespace

// Shares grouped_figures with the tool below; the two differ only in their name and the plan text.
VELMORA_ANALYST_TOOL({"rank_groups", [](const Question& q) { return "Rank " + phrase(q.group) + " values"; }, grouped_figures})

VELMORA_ANALYST_TOOL({"aggregate_by_group", [](const Question& q) { return "Aggregate by " + phrase(q.group); }, grouped_figures})

VELMORA_ANALYST_TOOL({"measure_statistics", [](const Question& q) { return "Compute totals of " + phrase(q.measure); },
                      [](ToolContext& t) {
                        auto bench = t.scoped();
                        const Question& q = t.a.question;
                        t.a.stats = bench.bench.stats(bench.src, q.measure);
                        if (!q.also_measure.empty()) t.a.also_stats = bench.bench.stats(bench.src, q.also_measure);
                        // A ratio takes precedence over the aggregate. Minimum and maximum are set
                        // only when values were counted, since no rows have no extreme. For a
                        // plain sum or average `figure` is not set here and the number is read
                        // from the stats.
                        if (!q.per.empty()) t.a.figure = bench.bench.ratio(bench.src, q.measure, q.per);
                        else if (q.agg == Agg::median || q.agg == Agg::percentile)
                          t.a.figure = bench.bench.quantile(bench.src, q.measure, q.agg == Agg::median ? 0.5 : q.fraction);
                        else if (q.agg == Agg::min && t.a.stats.count) t.a.figure = t.a.stats.min;
                        else if (q.agg == Agg::max && t.a.stats.count) t.a.figure = t.a.stats.max;
                        take_range(t.a, bench);
                        take_span(t.a);
                        if (t.a.question.record) take_records(t.a, bench);
                        if (q.share_of_whole) {
                          auto whole = unbounded(t);
                          // The denominator is the measure's sum over the unbounded rows, which
                          // matches the sum in the stats above.
                          t.a.whole = whole.bench.stats(whole.src, q.measure).sum;
                        }
                        const auto& s = t.a.stats;
                        return json{{"sum", s.sum}, {"average", s.avg}, {"count", s.count}};
                      }})

VELMORA_ANALYST_TOOL({"trend_over_time", [](const Question& q) { return "Follow the figures over " + phrase(q.date); },
                      [](ToolContext& t) {
                        auto bench = t.scoped();
                        const Question& q = t.a.question;
                        // Without a measure there is nothing to add up or average, so rows are
                        // counted whatever aggregate the question carries.
                        Agg agg = q.measure.empty() ? Agg::count : q.agg;
                        t.a.periods = q.per.empty() ? bench.bench.by_period(bench.src, q.date, q.measure, agg, q.grain)
                                                    : bench.bench.ratio_by_period(bench.src, q.date, q.measure, q.per, q.grain);
                        // Called even when the question has no grouping column, because it also
                        // clears the series.
                        follow_each(t, agg);
                        return json{{"periods", t.a.periods.size()}, {"series", t.a.series.size()}};
                      }})

VELMORA_ANALYST_TOOL({"check_trend", [](const Question&) { return std::string("Check how the figures move over time"); },
                      [](ToolContext& t) {
                        auto bench = t.scoped();
                        const Question& q = t.a.question;
                        // Always by month and over the profile's date column, whatever date or
                        // grain the question carries.
                        t.a.periods = bench.bench.by_period(bench.src, first_date(t.a.profile), q.measure,
                                                            q.measure.empty() ? Agg::count : Agg::sum, Grain::month);
                        if (q.intent == Intent::total) t.a.stats = bench.bench.stats(bench.src, q.measure);
                        return json{{"periods", t.a.periods.size()}};
                      }})

VELMORA_ANALYST_TOOL({"compare_periods", [](const Question&) { return std::string("Compare the periods side by side"); },
                      [](ToolContext& t) {
                        Question& q = t.a.question;
                        t.a.compared.clear();
                        t.a.compared_groups.clear();
                        for (const auto& p : q.periods) {
                          auto range = resolve_period(p, t.a.data_range);
                          // A period that cannot be resolved is left out, so `compared` may be
                          // shorter than the question's list.
                          if (!range) continue;
                          auto bench = t.scoped(range->from, range->to);
                          MeasureStats s = q.measure.empty() ? MeasureStats{} : bench.bench.stats(bench.src, q.measure);
                          // For a count, the rows of the period replace the measure's own count.
                          if (q.measure.empty() || q.agg == Agg::count) s.count = bench.bench.row_count(bench.src);
                          // A rate's figure stands where the total would.
                          if (!q.per.empty()) s.sum = bench.bench.ratio(bench.src, q.measure, q.per).value_or(0);
                          t.a.compared.emplace_back(*range, s);
                          // The grouping column does not change within the loop, so
                          // compared_groups ends up either empty or with one entry for each entry
                          // of `compared`, and one index serves both.
                          if (!q.group.empty())
                            t.a.compared_groups.push_back(!q.per.empty()
                                                              ? bench.bench.ratio_by_group(bench.src, q.group, q.measure, q.per)
                                                              : bench.bench.by_group(bench.src, q.group, q.measure,
                                                                                     q.measure.empty() ? Agg::count : q.agg));
                        }
                        // Earliest first, so a change is read forward in time however the periods were said.
                        std::vector<std::size_t> order(t.a.compared.size());
                        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
                        // Positions are sorted instead of the entries so that both lists can be
                        // moved the same way. March, January, February gives the order 1, 2, 0.
                        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
                          return t.a.compared[x].first.from < t.a.compared[y].first.from;
                        });
                        // Copies, because writing in place would overwrite entries that still have
                        // to be read.
                        auto compared = t.a.compared;
                        auto groups = t.a.compared_groups;
                        for (std::size_t i = 0; i < order.size(); ++i) {
                          t.a.compared[i] = compared[order[i]];
                          if (!groups.empty()) t.a.compared_groups[i] = groups[order[i]];
                        }
                        // Back to the profile's row count, as no one period's rows stand for the
                        // whole comparison.
                        t.a.rows = t.a.profile.rows;
                        return json{{"periods", t.a.compared.size()}};
                      }})

VELMORA_ANALYST_TOOL({"summarise_source", [](const Question&) { return std::string("Profile every column"); }, summarise})

VELMORA_ANALYST_TOOL({"detect_findings", [](const Question&) { return std::string("Look for what stands out"); },
                      [](ToolContext& t) {
                        // Is given the Analysis rather than the rows, so what it can find depends
                        // on the tools that ran before it.
                        t.findings = detect_findings(t.a, "detect_findings");
                        return json{{"findings", t.findings.size()}};
                      }})

VELMORA_ANALYST_TOOL({"read_attachment_profile", [](const Question&) { return std::string("Read the attached file's profile"); },
                      [](ToolContext& t) {
                        // Requires an attached table in the Analysis. The answer is written right
                        // here from its description, with no rows read.
                        const DescribedTable& table = *t.a.attached;
                        t.a.answer = Composed{describe_answer(table, t.a.question), nullptr};
                        return json{{"file", table.name}};
                      }})

}  // namespace velmora::agent
