// The workbench's figures over stored sources read from cached columns: the same rows, the
// same rules and the same order as the SQL beside them in workbench.cpp, in one pass with a
// hash per group instead of SQLite sorting every row for each GROUP BY.
#include <algorithm>
#include <cmath>
#include <map>

#include "agent/workbench.hpp"

namespace velmora::agent {

namespace {

// Running figures of one group. The first value sets both min and max, so a group of only negative
// values keeps a negative maximum. The average divides by count, so value() is asked only of
// groups with a count above zero.
struct Acc {
  double sum = 0, min = 0, max = 0;
  std::int64_t count = 0;
  void add(double v) {
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    sum += v;  // in the table's order, as SQLite's SUM adds
    ++count;
  }
  double value(Agg agg) const {
    switch (agg) {
      case Agg::avg:
        return sum / static_cast<double>(count);
      case Agg::min:
        return min;
      case Agg::max:
        return max;
      case Agg::count:
        return static_cast<double>(count);
      default:
        return sum;
    }
  }
};

// Checks the length and that the bytes are ASCII, not that they form a date. That is enough for
// the fixed positions cut in period_of to exist and not to split a character.
bool plain_day(const std::string& d) {
  if (d.size() != 10) return false;
  for (unsigned char c : d)
    if (c >= 0x80) return false;
  return true;
}

// The period of a day as period_expr in workbench.cpp writes it; empty when only SQL's date
// functions would read the day.
std::string period_of(Grain grain, const std::string& day) {
  // A day is its own label, so it needs no check of its form.
  if (grain == Grain::day) return day;
  if (!plain_day(day)) return {};
  if (grain == Grain::month) return day.substr(0, 7);
  if (grain == Grain::year) return day.substr(0, 4);
  // Quarter from the two month digits: "2025-03-14" gives month 3 and (3 + 2) / 3 = 1, so
  // "2025-Q1"; month 4 gives 6 / 3 = 2. Grain::week has no branch and would end up here, which is
  // why fast_by_period turns it away first.
  if (!std::isdigit(static_cast<unsigned char>(day[5])) || !std::isdigit(static_cast<unsigned char>(day[6]))) return {};
  int month = (day[5] - '0') * 10 + (day[6] - '0');
  return day.substr(0, 4) + "-Q" + std::to_string((month + 2) / 3);
}

// The aggregations Acc can fold one value at a time. A median, percentile or distinct count needs
// the values themselves, and Acc::value would answer them with the sum.
bool usable_agg(Agg agg) { return agg == Agg::sum || agg == Agg::avg || agg == Agg::min || agg == Agg::max || agg == Agg::count; }

}  // namespace

// Null means the cache cannot serve this field, and the fast_ methods pass that on as nullopt.
// Only a stored source with a known version is looked up, since both are part of the request.
std::shared_ptr<const CachedColumn> Workbench::column(const Rel& r, const std::string& name, CellKind kind) const {
  if (!r.stored || !r.version) return nullptr;
  // A first read takes every field in the kind its profile gives it, in the same pass: an
  // answer reads most of them (the figure, then the findings per dimension and period).
  std::vector<ColumnWanted> also;
  if (auto it = cached_.find(r.stored); it != cached_.end())
    for (std::size_t i = 0; i < r.columns.size(); ++i)
      for (const auto& f : it->second.stats)
        if (f.name == r.columns[i] && f.filled > 0)
          also.push_back({i, f.numbers * 10 >= f.filled * 9 ? CellKind::number
                             : f.days * 10 >= f.filled * 9  ? CellKind::day
                                                            : CellKind::text});
  // The cache knows a field by its position in r.columns, not by its name. A column that comes
  // back but is not usable counts as none.
  for (std::size_t i = 0; i < r.columns.size(); ++i)
    if (r.columns[i] == name) {
      auto c = cached_column(r.file, r.stored, *r.version, i, kind, also);
      return c && c->usable ? c : nullptr;
    }
  return nullptr;  // a field the source lacks: SQL reads it as NULL cells
}

// One flag per row. All rows start as kept and a condition can only clear flags, so conditions
// combine as AND in any order. If one column cannot be read the whole result is nullopt, because
// skipping that condition would let too many rows through.
std::optional<std::vector<char>> Workbench::kept(const Rel& r, std::size_t rows) const {
  std::vector<char> keep(rows, 1);
  using Kind = Rel::Cond::Kind;
  for (const auto& c : r.conds) {
    if (c.kind == Kind::nothing) {
      std::fill(keep.begin(), keep.end(), 0);
      continue;
    }
    auto col = column(r, c.column,
                      c.kind == Kind::number ? CellKind::number
                      : c.kind == Kind::days ? CellKind::day
                                             : CellKind::text);
    // Rows are matched between columns by position alone, so differing lengths cannot be combined.
    if (!col || col->rows() != rows) return std::nullopt;
    if (c.kind == Kind::number) {
      for (std::size_t i = 0; i < rows; ++i) {
        double v = col->numbers[i];
        // NaN stands for a cell without a number and fails whatever the bounds. With low = 100 and
        // low_open set, 100 is dropped and 100.5 stays.
        bool ok = !std::isnan(v) && (c.low_open ? v > c.low : v >= c.low) && (c.high_open ? v < c.high : v <= c.high);
        if (!ok) keep[i] = 0;
      }
      continue;
    }
    // Whether each distinct value passes, then one look-up per row.
    std::vector<char> pass(col->values.size() + 1, 0);
    // Codes are one above the index in values, leaving 0 for a row without a cell. Days compare as
    // text, which is date order for ISO days: from "2025-03-01" to "2025-04-01" keeps "2025-03-31"
    // and drops "2025-04-01".
    for (std::size_t k = 0; k < col->values.size(); ++k) {
      const std::string& v = col->values[k];
      bool listed = std::find(c.values.begin(), c.values.end(), v) != c.values.end();
      pass[k + 1] = c.kind == Kind::in ? listed : c.kind == Kind::not_in ? !listed : v >= c.from && v < c.to;
    }
    pass[0] = c.kind == Kind::not_in;  // no cell: not one of the values named
    for (std::size_t i = 0; i < rows; ++i)
      if (!pass[col->codes[i]]) keep[i] = 0;
  }
  return keep;
}

std::optional<std::vector<GroupValue>> Workbench::fast_by_group(const Rel& r, const std::string& group,
                                                                const std::string& measure, Agg agg) const {
  if (!usable_agg(agg)) return std::nullopt;
  auto g = column(r, group, CellKind::text);
  if (!g) return std::nullopt;
  std::shared_ptr<const CachedColumn> m;
  // A count needs no measure, so m stays null then; the loop below reads it only for the other
  // aggregations.
  if (agg != Agg::count && (!(m = column(r, measure, CellKind::number)) || m->rows() != g->rows())) return std::nullopt;
  auto keep = kept(r, g->rows());
  if (!keep) return std::nullopt;
  std::vector<Acc> acc(g->values.size() + 1);
  for (std::size_t i = 0; i < g->rows(); ++i) {
    std::uint32_t code = g->codes[i];
    // For a count, each kept row with a group cell counts; otherwise only those whose measure is a
    // number do, so GroupValue::count can differ between aggregations of the same group.
    if (!code || !(*keep)[i]) continue;
    if (agg == Agg::count) ++acc[code].count;
    else if (double v = m->numbers[i]; !std::isnan(v)) acc[code].add(v);
  }
  std::vector<GroupValue> out;
  for (std::size_t k = 1; k < acc.size(); ++k)
    if (acc[k].count > 0 && !g->values[k - 1].empty()) out.push_back({g->values[k - 1], acc[k].value(agg), acc[k].count});
  // Equal values are ordered by group name, which keeps the result the same from run to run.
  std::sort(out.begin(), out.end(),
            [](const GroupValue& x, const GroupValue& y) { return x.value != y.value ? x.value > y.value : x.group < y.group; });
  return out;
}

std::optional<std::vector<Period>> Workbench::fast_by_period(const Rel& r, const std::string& date, const std::string& measure,
                                                             Agg agg, Grain grain) const {
  if (!usable_agg(agg) || grain == Grain::week) return std::nullopt;
  auto d = column(r, date, CellKind::day);
  if (!d) return std::nullopt;
  std::shared_ptr<const CachedColumn> m;
  if (agg != Agg::count && (!(m = column(r, measure, CellKind::number)) || m->rows() != d->rows())) return std::nullopt;
  auto keep = kept(r, d->rows());
  if (!keep) return std::nullopt;
  // Each distinct day's period once; -1: a day only SQL's date functions read.
  std::map<std::string, std::size_t> labels;
  // Maps a day's code to its period's slot in acc, numbered as first met. By month, the days
  // 2025-01-31, 2025-02-01 and 2025-02-03 give {-1, 0, 1, 1}, the leading -1 being for rows
  // without a day.
  std::vector<long> period(d->values.size() + 1, -1);
  for (std::size_t k = 0; k < d->values.size(); ++k) {
    std::string p = period_of(grain, d->values[k]);
    if (!p.empty()) period[k + 1] = static_cast<long>(labels.try_emplace(p, labels.size()).first->second);
  }
  std::vector<Acc> acc(labels.size());
  for (std::size_t i = 0; i < d->rows(); ++i) {
    std::uint32_t code = d->codes[i];
    if (!code || !(*keep)[i]) continue;
    if (agg != Agg::count && std::isnan(m->numbers[i])) continue;
    // Tested after the filters, so an unreadable day gives up the fast path only when a row that
    // counts falls on it.
    if (period[code] < 0) return std::nullopt;
    if (agg == Agg::count) ++acc[static_cast<std::size_t>(period[code])].count;
    else acc[static_cast<std::size_t>(period[code])].add(m->numbers[i]);
  }
  std::vector<Period> out;
  for (const auto& [label, at] : labels)  // in label order, as ORDER BY p
    if (acc[at].count > 0) out.push_back({label, acc[at].value(agg), acc[at].count});
  return out;
}

std::optional<MeasureStats> Workbench::fast_stats(const Rel& r, const std::string& measure) const {
  auto m = column(r, measure, CellKind::number);
  if (!m) return std::nullopt;
  auto keep = kept(r, m->rows());
  if (!keep) return std::nullopt;
  Acc a;
  for (std::size_t i = 0; i < m->rows(); ++i)
    if ((*keep)[i] && !std::isnan(m->numbers[i])) a.add(m->numbers[i]);
  // No values gives all zeros and avoids an average over a zero count.
  if (a.count == 0) return MeasureStats{};
  return MeasureStats{a.sum, a.value(Agg::avg), a.min, a.max, a.count};
}

std::optional<std::int64_t> Workbench::fast_count(const Rel& r) const {
  // The number of rows is taken from a condition's column, so without conditions there is nothing
  // to take it from.
  if (r.conds.empty()) return std::nullopt;
  using Kind = Rel::Cond::Kind;
  // The first condition only supplies the length here; kept() then applies all of them.
  const auto& c = r.conds.front();
  if (c.kind == Kind::nothing) return 0;
  auto col = column(r, c.column,
                    c.kind == Kind::number ? CellKind::number
                    : c.kind == Kind::days ? CellKind::day
                                           : CellKind::text);
  if (!col) return std::nullopt;
  auto keep = kept(r, col->rows());
  if (!keep) return std::nullopt;
  return static_cast<std::int64_t>(std::count(keep->begin(), keep->end(), 1));
}

std::optional<std::pair<double, double>> Workbench::fast_sums(const Rel& r, const std::string& a, const std::string& b) const {
  auto x = column(r, a, CellKind::number), y = column(r, b, CellKind::number);
  if (!x || !y || x->rows() != y->rows()) return std::nullopt;
  auto keep = kept(r, x->rows());
  if (!keep) return std::nullopt;
  double sx = 0, sy = 0;
  // A row adds to both sums or to neither: the pairs (10, 2), (NaN, 5) and (6, NaN) give 10 and 2.
  for (std::size_t i = 0; i < x->rows(); ++i)
    if ((*keep)[i] && !std::isnan(x->numbers[i]) && !std::isnan(y->numbers[i])) sx += x->numbers[i], sy += y->numbers[i];
  return std::make_pair(sx, sy);
}

}  // namespace velmora::agent
