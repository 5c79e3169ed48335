/*
 * Answers questions about tables of records, such as groups, periods, quantiles and date ranges,
 * by running SQL on one in-memory SQLite connection. The constructor turns each source into a
 * relation: text rows are loaded into a table of their own, stored ones are read from an attached
 * database file. Callers name a relation by its number, and narrowing adds a filtered copy under a
 * new number, leaving the original as it was. Most figures pass through query(), which joins the
 * relation's condition and values to the request and remembers the result. Before that, some
 * methods try the saved statistics of an unfiltered stored source or one of the fast_ routes.
 */
#include "agent/workbench.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "agent/workbench_sql.hpp"
#include "sources/cells.hpp"
#include "sources/typed.hpp"

namespace velmora::agent {

using Rel = Workbench::Rel;

// A column the relation does not have becomes the literal NULL in each form. Queries on it then
// still run, and simply find no values instead of failing on an unknown name.
sources::TypedNames names_of(const Rel& r, const std::string& column) {
  for (std::size_t i = 0; i < r.columns.size(); ++i)
    if (r.columns[i] == column) return sources::typed_names(i);
  return {"NULL", "NULL", "NULL"};
}

// Gives the SQL text that names the period a day falls in: 2024-05-15 becomes "2024-05" by month,
// "2024-Q2" by quarter ((5 + 2) / 3 = 2 in whole numbers) and "2024" by year. Month is handled
// after the switch. These names sort as text in time order, which by_period relies on.
std::string period_expr(Grain grain, const std::string& day) {
  // Days are "YYYY-MM-DD" (a year past 9999 aside), so their parts are cut out rather than
  // run through strftime for every row.
  const std::string plain = "length(" + day + ") = 10";
  switch (grain) {
    case Grain::day:
      return day;
    case Grain::week:
      // 'weekday 0' moves forward to Sunday, or stays if the day is one, so going back six days
      // lands in the same week: Wednesday 2024-05-15 goes to 2024-05-19, then to 2024-05-13.
      return "date(" + day + ", 'weekday 0', '-6 days')";  // the week's Monday
    case Grain::quarter:
      return "CASE WHEN " + plain + " THEN substr(" + day + ", 1, 4) || '-Q' || ((CAST(substr(" + day +
             ", 6, 2) AS INTEGER) + 2) / 3) ELSE strftime('%Y', " + day + ") || '-Q' || ((CAST(strftime('%m', " + day +
             ") AS INTEGER) + 2) / 3) END";
    case Grain::year:
      return "CASE WHEN " + plain + " THEN substr(" + day + ", 1, 4) ELSE strftime('%Y', " + day + ") END";
    case Grain::month:
      break;
  }
  return "CASE WHEN " + plain + " THEN substr(" + day + ", 1, 7) ELSE strftime('%Y-%m', " + day + ") END";
}

namespace {

// The statement and its values as one key.
std::string memo_key(const std::string& sql, const std::vector<store::Param>& params) {
  std::string key = sql;
  for (const auto& p : params) {
    // The separator and the type letter keep neighbouring values apart, and also the number 1 from
    // the text "1", which SQLite can compare differently.
    key += '\x1f';
    if (const auto* i = std::get_if<std::int64_t>(&p.value)) key += 'i', key += std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&p.value)) key += 'd', key += nlohmann::json(*d).dump();
    else if (const auto* t = std::get_if<std::string>(&p.value)) key += 't', key += *t;
    else key += 'n';
  }
  return key;
}

// Only these fixed texts can land in the SQL as a function name.
std::string function_of(Agg agg) { return agg == Agg::avg ? "AVG" : agg == Agg::min ? "MIN" : agg == Agg::max ? "MAX" : "SUM"; }

// Reads the point p (0 to 1) from ascending values, mixing the two neighbours. For 10, 20, 40, 80
// and p = 0.5, at is 1.5, so the result is 20 + (40 - 20) * 0.5 = 30. The list must not be empty,
// since size() - 1 would wrap around.
double interpolate(const std::vector<double>& sorted, double p) {
  double at = p * static_cast<double>(sorted.size() - 1);
  auto lo = static_cast<std::size_t>(at);
  std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

// Three values give "?, ?, ?". Zero give an empty text, but keep() deals with an empty list before
// it gets here.
std::string marks_for(std::size_t n) {
  std::string marks;
  for (std::size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

}  // namespace

// The pointer leads into this profile's own columns, so it lasts only as long as they do. It is
// null when no column has the name.
const Column* Profile::find(const std::string& name) const {
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

Workbench::Workbench(const std::vector<Source>& sources) : db_(std::make_unique<store::Conn>(":memory:")) {
  bool attached = false;
  for (const auto& s : sources)
    if (s.stored_id && !attached) {
      db_->exec("ATTACH DATABASE ? AS store", {s.store_file});
      attached = true;
    }
  // Rows handed in as text are read once, with the same cell rules as the stored ones. The
  // record's own text is kept as its "doc", so it can be handed back.
  {
    store::Transaction tx(*db_);
    // Relations are added in the order of the sources, one for each, so a source's index is also
    // its relation number. Relations made by narrow() come after them.
    for (std::size_t k = 0; k < sources.size(); ++k) {
      Rel r;
      if (sources[k].stored_id) {
        r.table = "store." + sources::typed_table(sources[k].stored_id);
        r.stored = sources[k].stored_id;
        r.file = sources[k].store_file;
      } else {
        r.table = "t";
        r.table += std::to_string(k);
        sources::TypedWriter::create(*db_, r.table);
        sources::TypedWriter writer(*db_, r.table, {});
        for (std::size_t i = 0; i < sources[k].rows.size(); ++i) {
          // With exceptions turned off, text that does not parse gives a discarded value, which is
          // not an object, so the row is skipped. The others keep their original position i.
          auto row = nlohmann::ordered_json::parse(sources[k].rows[i], nullptr, false);
          if (row.is_object()) writer.add(static_cast<std::int64_t>(i), sources[k].rows[i], row);
        }
        r.columns = writer.columns();
      }
      rels_.push_back(std::move(r));
    }
    // This has to end before the BEGIN below, because SQLite does not nest transactions.
    tx.commit();
  }
  // Without a stored source there is no "store" schema, and the statements below would fail.
  if (!attached) return;
  // The stored pages are mapped rather than copied in through a small page cache.
  db_->exec_script("PRAGMA store.mmap_size = 1073741824;");
  // One snapshot of the stored rows for the whole turn: a write landing meanwhile shows in the
  // next answer, never in half of this one.
  db_->exec("BEGIN");
  // A plain BEGIN takes no snapshot by itself; the first read in this loop does.
  for (auto& r : rels_) {
    if (!r.stored) continue;
    for (const auto& c :
         db_->all("SELECT name FROM store.typed_columns WHERE source = ? ORDER BY position", {static_cast<long long>(r.stored)}))
      r.columns.push_back(c.text(0));
    if (auto v = db_->one("SELECT version FROM store.typed_sources WHERE id = ?", {static_cast<long long>(r.stored)}))
      r.version = v->integer(0);
    // The statistics are kept by stored id, so a source listed twice shares one entry. Where none
    // are saved, cached() returns null and the figures are worked out from the table.
    if (cached_.count(r.stored)) continue;
    auto row = db_->one("SELECT stats, rows FROM store.typed_sources WHERE id = ?", {static_cast<long long>(r.stored)});
    if (row && !row->null(0))
      cached_[r.stored] = {row->integer(1), sources::stats_from_json(nlohmann::json::parse(row->text(0)))};
  }
}

// Saved statistics describe all rows of a stored source, so a relation that has been filtered must
// not use them. Every caller has to be ready for null and compute the figure itself.
const Workbench::Cached* Workbench::cached(const Rel& r) const {
  if (!r.stored || !r.whole) return nullptr;
  auto it = cached_.find(r.stored);
  return it == cached_.end() ? nullptr : &it->second;
}

std::vector<store::Row> Workbench::query(const Rel& r, const std::string& select, const std::string& where,
                                         std::vector<store::Param> params, const std::string& tail) const {
  // Values are bound by position: the relation's own come first because its condition stands first
  // in the SQL, then those for where and tail. A "?" in select would shift them all, so select
  // must not hold one.
  std::vector<store::Param> all = r.params;
  all.insert(all.end(), std::make_move_iterator(params.begin()), std::make_move_iterator(params.end()));
  std::string sql = "SELECT " + select + " FROM " + r.table + " WHERE (" + r.where + ")" +
                    (where.empty() ? "" : " AND " + where) + (tail.empty() ? "" : " " + tail);
  // The rows do not change during the turn, so a figure asked for again (the trend check, the
  // findings) is not computed twice.
  std::string key = memo_key(sql, all);
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  auto rows = db_->all_v(sql, all);
  memo_.emplace(std::move(key), rows);
  return rows;
}

std::size_t Workbench::narrow(std::size_t source, const std::vector<Filter>& filters, const std::string& date,
                              const std::string& from, const std::string& to) {
  // Works on a copy, so the source can be narrowed again in other ways. The copy brings its
  // conditions along, and new ones are added with AND, so narrowing a narrowed relation tightens
  // it further.
  rels_.push_back(rels_.at(source));
  std::size_t out = rels_.size() - 1;
  // base points to the whole source the rows come from. A copy of a narrowed relation already
  // carries the right base, so it is set only here.
  if (rels_[source].whole) rels_[out].base = source;
  for (const auto& f : filters) keep(out, f);
  if (!date.empty()) keep_days(out, date, from, to);
  return out;
}

Profile Workbench::profile(std::size_t source) const {
  const Rel& r = rels_.at(source);
  Profile p;
  std::vector<sources::FieldStats> stats;
  if (const auto* c = cached(r)) {
    // This is a copy on purpose: the loop below moves the value lists out, which would otherwise
    // empty the saved statistics.
    stats = c->stats;
    p.rows = c->rows;
  } else {
    stats = sources::field_stats(*db_, r.table, r.columns, r.where, r.params);
    p.rows = row_count(source);
  }
  // Of 20 filled cells, 18 numbers make a number column (180 >= 180) and 17 do not. Empty cells do
  // not count against a column, and one with no filled cells is neither number nor date.
  for (auto& f : stats) {
    Column c;
    c.name = f.name;
    c.filled = f.filled;
    c.distinct = f.distinct;
    // The table reader's kind rule: nine in ten cells numbers, else nine in ten dates.
    if (c.filled > 0 && f.numbers * 10 >= c.filled * 9) c.kind = ColumnKind::number;
    else if (c.filled > 0 && f.days * 10 >= c.filled * 9) c.kind = ColumnKind::date;
    if (c.kind == ColumnKind::text && c.distinct <= 50) c.values = std::move(f.values);
    p.columns.push_back(std::move(c));
  }
  return p;
}

// Each filter is recorded twice, as SQL text with its values and as a Cond, so a change to one
// form has to be made in the other.
void Workbench::keep(std::size_t source, const Filter& f) {
  Rel& r = rels_.at(source);
  // Cleared before anything else, so that even a filter that adds no condition stops the use of
  // saved statistics.
  r.whole = false;
  auto c = names_of(r, f.column);
  using Op = Filter::Op;
  using Kind = Rel::Cond::Kind;
  Rel::Cond cond;
  cond.column = f.column;
  if (f.op == Op::in || f.op == Op::not_in) {
    if (f.values.empty()) {
      // Nothing named: no row has one of no values, every row has none of them.
      r.where += f.op == Op::in ? " AND 0" : "";
      if (f.op == Op::in) r.conds.push_back(cond);
      return;
    }
    // Cells are trimmed, as by_group does with its names, so a name from there can serve as a
    // filter value. A missing cell makes the IN test NULL, and NOT NULL is still NULL, so not_in
    // needs its own IS NULL branch to keep such rows.
    std::string list = "trim(" + c.text + ") IN (" + marks_for(f.values.size()) + ")";
    // Rows without the value are kept, those with an empty or missing cell too.
    r.where += f.op == Op::in ? " AND " + list : " AND (" + c.text + " IS NULL OR NOT " + list + ")";
    r.params.insert(r.params.end(), f.values.begin(), f.values.end());
    cond.kind = f.op == Op::in ? Kind::in : Kind::not_in;
    cond.values = f.values;
  } else {
    // The open side gets a huge bound, so the text always takes two values: gt with low 100
    // becomes > 100 and <= 1e308. For the other range filters both ends are included.
    double low = f.op == Op::lt ? -1e308 : f.low, high = f.op == Op::gt ? 1e308 : f.high;
    r.where += " AND " + c.number + " IS NOT NULL AND " + c.number + (f.op == Op::gt ? " > ?" : " >= ?") + " AND " + c.number +
               (f.op == Op::lt ? " < ?" : " <= ?");
    r.params.emplace_back(low);
    r.params.emplace_back(high);
    cond.kind = Kind::number;
    cond.low = low, cond.high = high;
    cond.low_open = f.op == Op::gt, cond.high_open = f.op == Op::lt;
  }
  r.conds.push_back(std::move(cond));
}

void Workbench::keep_days(std::size_t source, const std::string& date, const std::string& from, const std::string& to) {
  Rel& r = rels_.at(source);
  r.whole = false;
  auto c = names_of(r, date);
  // The date index pays when the period is a small part of the data; over most of it, reading
  // the table straight through is faster than looking each row up ("+" keeps the index out).
  bool narrow_period = false;
  // Without saved statistics for the whole source, or with a date that does not parse, the period
  // counts as wide and the index stays out.
  if (const auto* whole = cached(rels_.at(r.base)))
    for (const auto& f : whole->stats)
      if (f.name == date && !f.first_day.empty()) {
        // For data from 2024-01-01 to 2024-12-31 the span is 365 days and the limit 109.5. January
        // to March, 91 days, uses the index; half a year does not.
        auto a = sources::parse_date_cell(f.first_day), b = sources::parse_date_cell(f.last_day);
        auto x = sources::parse_date_cell(from), y = sources::parse_date_cell(to);
        if (a && b && x && y && *b > *a) narrow_period = static_cast<double>(*y - *x) < 0.3 * static_cast<double>(*b - *a);
      }
  const std::string day = (narrow_period ? "" : "+") + c.day;
  // The first day is included and the last is not, so periods that meet at a day never share a
  // row.
  r.where += " AND " + day + " >= ? AND " + day + " < ?";
  r.params.emplace_back(from);
  r.params.emplace_back(to);
  Rel::Cond cond;
  cond.kind = Rel::Cond::Kind::days;
  cond.column = date;
  cond.from = from, cond.to = to;
  r.conds.push_back(std::move(cond));
}

// Gives the same result as interpolate() without loading the whole column. For 10, 20, 40, 80 and
// p = 0.5, lo is 1, so the rows 20 and 40 are fetched and give 30. At p = 1 only the last value
// comes back and stands for both neighbours.
std::optional<double> Workbench::quantile(std::size_t source, const std::string& measure, double p) const {
  const Rel& r = rels_.at(source);
  auto m = names_of(r, measure).number;
  auto n = query(r, "COUNT(" + m + ")", "", {});
  std::int64_t count = n.empty() ? 0 : n.front().integer(0);
  if (count == 0) return std::nullopt;
  // Only the one or two values around the point are fetched.
  double at = p * static_cast<double>(count - 1);
  auto lo = static_cast<long long>(at);
  std::vector<double> near;
  for (const auto& row : query(r, m, m + " IS NOT NULL", {lo}, "ORDER BY " + m + " LIMIT 2 OFFSET ?"))
    near.push_back(row.real(0));
  if (near.empty()) return std::nullopt;
  double a = near[0], b = near.size() > 1 && lo + 1 < count ? near[1] : near[0];
  return a + (b - a) * (at - static_cast<double>(lo));
}

std::int64_t Workbench::row_count(std::size_t source) const {
  if (const auto* c = cached(rels_.at(source))) return c->rows;
  if (auto n = fast_count(rels_.at(source))) return *n;
  auto rows = query(rels_.at(source), "COUNT(*)", "", {});
  return rows.empty() ? 0 : rows.front().integer(0);
}

std::int64_t Workbench::distinct_count(std::size_t source, const std::string& column) const {
  const Rel& r = rels_.at(source);
  auto v = names_of(r, column).text;
  // Blank and missing cells are left out: trim of NULL is NULL, and the comparison then does not
  // pass.
  auto rows = query(r, "COUNT(DISTINCT " + v + ")", "trim(" + v + ") <> ''", {});
  return rows.empty() ? 0 : rows.front().integer(0);
}

std::vector<GroupValue> Workbench::by_group(std::size_t source, const std::string& group, const std::string& measure,
                                            Agg agg) const {
  const Rel& r = rels_.at(source);
  if (auto fast = fast_by_group(r, group, measure, agg)) return std::move(*fast);
  auto g = "trim(" + names_of(r, group).text + ")", m = names_of(r, measure).number;
  std::vector<store::Row> rows;
  // Counting looks only at the group, so rows with an empty measure count too. The other branches
  // leave those rows out, and a group without any measured row does not appear.
  if (agg == Agg::count) {
    rows = query(r, g + " AS grp, COUNT(*) AS value, COUNT(*)", g + " <> ''", {}, "GROUP BY grp ORDER BY value DESC, grp");
  } else if (agg == Agg::median || agg == Agg::percentile) {
    // Medians per group from the sorted values; the group order is by the median.
    std::vector<GroupValue> out;
    std::vector<double> values;
    auto flush = [&](const std::string& name) {
      if (!values.empty()) out.push_back({name, interpolate(values, 0.5), static_cast<std::int64_t>(values.size())});
      values.clear();
    };
    std::string current;
    // The order matters twice: each group's rows arrive together, so a change of name ends the
    // group, and its values arrive ascending, as interpolate() needs.
    for (const auto& row : query(r, g + " AS grp, " + m, g + " <> '' AND " + m + " IS NOT NULL", {}, "ORDER BY grp, " + m)) {
      if (row.text(0) != current) flush(current);
      current = row.text(0);
      values.push_back(row.real(1));
    }
    // The last group has no following name to close it. With no rows at all, flush adds nothing.
    flush(current);
    // The rows came in name order, and a stable sort keeps it for equal medians, matching "value
    // DESC, grp" in the other branches.
    std::stable_sort(out.begin(), out.end(), [](const GroupValue& x, const GroupValue& y) { return x.value > y.value; });
    return out;
  } else {
    rows = query(r, g + " AS grp, " + function_of(agg) + "(" + m + ") AS value, COUNT(" + m + ")",
                 g + " <> '' AND " + m + " IS NOT NULL", {}, "GROUP BY grp ORDER BY value DESC, grp");
  }
  std::vector<GroupValue> out;
  for (const auto& row : rows) out.push_back({row.text(0), row.real(1), row.integer(2)});
  return out;
}

MeasureStats Workbench::stats(std::size_t source, const std::string& measure) const {
  const Rel& r = rels_.at(source);
  if (auto fast = fast_stats(r, measure)) return *fast;
  auto m = names_of(r, measure).number;
  // Over no values SQL gives NULL for these figures, turned into 0 here. Only the count tells a
  // real 0 from no data.
  auto rows = query(r,
                    "COALESCE(SUM(" + m + "), 0), COALESCE(AVG(" + m + "), 0), COALESCE(MIN(" + m + "), 0), COALESCE(MAX(" + m +
                        "), 0), COUNT(" + m + ")",
                    "", {});
  MeasureStats s;
  if (!rows.empty()) s = {rows[0].real(0), rows[0].real(1), rows[0].real(2), rows[0].real(3), rows[0].integer(4)};
  return s;
}

std::vector<Period> Workbench::by_period(std::size_t source, const std::string& date, const std::string& measure, Agg agg,
                                         Grain grain) const {
  const Rel& r = rels_.at(source);
  if (auto fast = fast_by_period(r, date, measure, agg, grain)) return std::move(*fast);
  // The "+" before the day keeps the date index out, as in keep_days(). Periods without matching
  // rows are absent from the result, not filled with zeros.
  auto d = names_of(r, date).day, m = names_of(r, measure).number;
  std::string period = period_expr(grain, d);
  std::vector<store::Row> rows;
  if (agg == Agg::count)
    rows = query(r, period + " AS p, COUNT(*), COUNT(*)", "+" + d + " IS NOT NULL", {}, "GROUP BY p ORDER BY p");
  else
    rows = query(r, period + " AS p, " + function_of(agg) + "(" + m + "), COUNT(" + m + ")",
                 "+" + d + " IS NOT NULL AND " + m + " IS NOT NULL", {}, "GROUP BY p ORDER BY p");
  std::vector<Period> out;
  for (const auto& row : rows) out.push_back({row.text(0), row.real(1), row.integer(2)});
  return out;
}

// Both days are ones found in the data. As narrow() leaves out its end day, passing the last day
// there as it is would drop that day's rows.
std::optional<std::pair<std::string, std::string>> Workbench::date_range(std::size_t source, const std::string& date) const {
  const Rel& r = rels_.at(source);
  if (const auto* c = cached(r)) {
    for (const auto& f : c->stats)
      if (f.name == date && !f.first_day.empty()) return std::make_pair(f.first_day, f.last_day);
    return std::nullopt;
  }
  auto d = names_of(r, date).day;
  auto rows = query(r, "MIN(" + d + "), MAX(" + d + ")", "+" + d + " IS NOT NULL", {});
  // MIN and MAX without grouping return one row even when nothing matches, so the NULL in it is
  // what shows there are no dates.
  if (rows.empty() || rows.front().null(0)) return std::nullopt;
  return std::make_pair(rows.front().text(0), rows.front().text(1));
}

std::vector<std::string> Workbench::raw_rows(std::size_t source) const {
  const Rel& r = rels_.at(source);
  std::vector<std::string> out;
  if (!r.stored) {
    for (const auto& row : query(r, "doc", "", {}, "ORDER BY ord")) out.push_back(row.text(0));
    return out;
  }
  // For stored rows doc holds the id of the document, and the original text is taken from its
  // JSON. The join drops rows whose document is not found. This runs outside query(), so the
  // result is not remembered.
  std::vector<store::Param> params = r.params;
  for (const auto& row : db_->all_v("SELECT json_extract(d.data, '$.raw_data') FROM " + r.table +
                                        " JOIN store.documents d ON d.collection = 'integration_data' AND d.id = doc"
                                        " WHERE (" +
                                        r.where + ") ORDER BY ord",
                                    params))
    out.push_back(row.text(0));
  return out;
}

}  // namespace velmora::agent
