#include "agent/workbench.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sources/cells.hpp"

namespace velmora::agent {

namespace {

std::string period_expr(Grain grain) {
  switch (grain) {
    case Grain::day:
      return "d.day";
    case Grain::week:
      return "date(d.day, 'weekday 0', '-6 days')";  // the week's Monday
    case Grain::quarter:
      return "strftime('%Y', d.day) || '-Q' || ((CAST(strftime('%m', d.day) AS INTEGER) + 2) / 3)";
    case Grain::year:
      return "strftime('%Y', d.day)";
    case Grain::month:
      break;
  }
  return "strftime('%Y-%m', d.day)";
}

}  // namespace

const Column* Profile::find(const std::string& name) const {
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

Workbench::Workbench(const std::vector<Source>& sources) : db_(std::make_unique<store::Conn>(":memory:")) {
  db_->exec_script(
      "CREATE TABLE rows (src INTEGER NOT NULL, idx INTEGER NOT NULL);"
      "CREATE TABLE cells (src INTEGER NOT NULL, idx INTEGER NOT NULL, key TEXT NOT NULL, val TEXT,"
      " num REAL, day TEXT);");
  // Every cell is read here once, with the same number and date rules as the interface's table
  // reader: imported files store every cell as text ("1,250.00", "(300)", "03/01/2025").
  store::Transaction tx(*db_);
  for (std::size_t s = 0; s < sources.size(); ++s)
    for (std::size_t i = 0; i < sources[s].rows.size(); ++i) {
      auto row = nlohmann::ordered_json::parse(sources[s].rows[i], nullptr, false);
      if (!row.is_object()) continue;
      const long long src = static_cast<long long>(s), idx = static_cast<long long>(i);
      db_->exec("INSERT INTO rows (src, idx) VALUES (?, ?)", {src, idx});
      for (const auto& [key, value] : row.items()) {
        if (key == "_rowIndex" || key == "_totalRows" || value.is_null() || value.is_object() || value.is_array()) continue;
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        store::Param num = nullptr, day = nullptr;
        if (value.is_number()) num = value.get<double>();
        else if (value.is_string()) {
          if (auto n = sources::parse_number_cell(text)) num = *n;
          else if (auto d = sources::parse_date_cell(text)) day = sources::utc_day(*d);
        }
        db_->exec("INSERT INTO cells (src, idx, key, val, num, day) VALUES (?, ?, ?, ?, ?, ?)", {src, idx, key, text, num, day});
      }
    }
  db_->exec_script("CREATE INDEX cells_by_key ON cells (src, key, idx);");
  tx.commit();
  sources_ = sources.size();
}

std::size_t Workbench::narrow(std::size_t source, const std::vector<Filter>& filters, const std::string& date,
                              const std::string& from, const std::string& to) {
  const long long src = static_cast<long long>(source), out = static_cast<long long>(sources_++);
  store::Transaction tx(*db_);
  db_->exec("INSERT INTO rows (src, idx) SELECT ?, idx FROM rows WHERE src = ?", {out, src});
  db_->exec("INSERT INTO cells (src, idx, key, val, num, day) SELECT ?, idx, key, val, num, day FROM cells WHERE src = ?",
            {out, src});
  tx.commit();
  for (const auto& f : filters) keep(static_cast<std::size_t>(out), f);
  if (!date.empty()) keep_days(static_cast<std::size_t>(out), date, from, to);
  return static_cast<std::size_t>(out);
}

Profile Workbench::profile(std::size_t source) const {
  Profile p;
  p.rows = row_count(source);
  // rowid follows the load order, which follows each record's own key order: the header order.
  auto rows = db_->all(
      "SELECT key, MIN(rowid) AS first, SUM(trim(val) <> '') AS filled, COUNT(num) AS nums,"
      " COUNT(day) AS days, COUNT(DISTINCT CASE WHEN trim(val) <> '' THEN val END) AS distinct_values"
      " FROM cells WHERE src = ? GROUP BY key ORDER BY first",
      {static_cast<long long>(source)});
  for (const auto& r : rows) {
    Column c;
    c.name = r.text(0);
    c.filled = r.integer(2);
    std::int64_t nums = r.integer(3), days = r.integer(4);
    c.distinct = r.integer(5);
    // The table reader's kind rule: nine in ten cells numbers, else nine in ten dates.
    if (c.filled > 0 && nums * 10 >= c.filled * 9) c.kind = ColumnKind::number;
    else if (c.filled > 0 && days * 10 >= c.filled * 9) c.kind = ColumnKind::date;
    if (c.kind == ColumnKind::text && c.distinct <= 50)
      for (const auto& v : db_->all("SELECT DISTINCT trim(val) FROM cells WHERE src = ? AND key = ? AND trim(val) <> ''",
                                    {static_cast<long long>(source), c.name}))
        c.values.push_back(v.text(0));
    p.columns.push_back(std::move(c));
  }
  return p;
}

namespace {

// Keeps the rows listed in the temporary table "kept" and drops the others.
void drop_unkept(store::Conn& db, long long src) {
  db.exec("DELETE FROM cells WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
  db.exec("DELETE FROM rows WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
}

double interpolate(const std::vector<double>& sorted, double p) {
  double at = p * static_cast<double>(sorted.size() - 1);
  auto lo = static_cast<std::size_t>(at);
  std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

}  // namespace

void Workbench::keep(std::size_t source, const Filter& f) {
  store::Transaction tx(*db_);
  const long long src = static_cast<long long>(source);
  db_->exec("CREATE TEMP TABLE IF NOT EXISTS kept (idx INTEGER PRIMARY KEY)");
  db_->exec("DELETE FROM kept");
  using Op = Filter::Op;
  if (f.op == Op::in || f.op == Op::not_in) {
    std::string marks;
    std::vector<store::Param> params = {src, f.column};
    for (const auto& v : f.values) {
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(v);
    }
    if (marks.empty()) marks = "NULL";
    if (f.op == Op::in)
      db_->all_v("INSERT OR IGNORE INTO kept SELECT idx FROM cells WHERE src = ? AND key = ? AND trim(val) IN (" + marks + ")",
                 params);
    else
      // Rows without the value are kept, those with an empty cell too.
      db_->all_v(
          "INSERT OR IGNORE INTO kept SELECT idx FROM rows WHERE src = ?1 AND idx NOT IN"
          " (SELECT idx FROM cells WHERE src = ?1 AND key = ?2 AND trim(val) IN (" +
              marks + "))",
          params);
  } else {
    double low = f.op == Op::lt ? -1e308 : f.low, high = f.op == Op::gt ? 1e308 : f.high;
    bool strict_low = f.op == Op::gt, strict_high = f.op == Op::lt;
    db_->exec(
        "INSERT OR IGNORE INTO kept SELECT idx FROM cells WHERE src = ? AND key = ? AND num IS NOT NULL"
        " AND (CASE WHEN ? THEN num > ? ELSE num >= ? END) AND (CASE WHEN ? THEN num < ? ELSE num <= ? END)",
        {src, f.column, strict_low, low, low, strict_high, high, high});
  }
  drop_unkept(*db_, src);
  tx.commit();
}

void Workbench::keep_days(std::size_t source, const std::string& date, const std::string& from, const std::string& to) {
  store::Transaction tx(*db_);
  const long long src = static_cast<long long>(source);
  db_->exec("CREATE TEMP TABLE IF NOT EXISTS kept (idx INTEGER PRIMARY KEY)");
  db_->exec("DELETE FROM kept");
  db_->exec("INSERT OR IGNORE INTO kept SELECT idx FROM cells WHERE src = ? AND key = ? AND day >= ? AND day < ?",
            {src, date, from, to});
  drop_unkept(*db_, src);
  tx.commit();
}

std::optional<double> Workbench::quantile(std::size_t source, const std::string& measure, double p) const {
  std::vector<double> values;
  for (const auto& r : db_->all("SELECT num FROM cells WHERE src = ? AND key = ? AND num IS NOT NULL ORDER BY num",
                                {static_cast<long long>(source), measure}))
    values.push_back(r.real(0));
  if (values.empty()) return std::nullopt;
  return interpolate(values, p);
}

std::optional<double> Workbench::ratio(std::size_t source, const std::string& numerator, const std::string& denominator) const {
  auto r = db_->one(
      "SELECT SUM(a.num), SUM(b.num) FROM cells a JOIN cells b ON b.src = a.src AND b.idx = a.idx AND b.key = ?"
      " WHERE a.src = ? AND a.key = ? AND a.num IS NOT NULL AND b.num IS NOT NULL",
      {denominator, static_cast<long long>(source), numerator});
  if (!r || r->null(1) || r->real(1) == 0) return std::nullopt;
  return r->real(0) / r->real(1);
}

std::vector<GroupValue> Workbench::ratio_by_group(std::size_t source, const std::string& group, const std::string& numerator,
                                                  const std::string& denominator) const {
  auto rows = db_->all(
      "SELECT trim(g.val) AS grp, SUM(a.num) / SUM(b.num) AS value, COUNT(*) FROM cells g"
      " JOIN cells a ON a.src = g.src AND a.idx = g.idx AND a.key = ?"
      " JOIN cells b ON b.src = g.src AND b.idx = g.idx AND b.key = ?"
      " WHERE g.src = ? AND g.key = ? AND trim(g.val) <> '' AND a.num IS NOT NULL AND b.num IS NOT NULL"
      " GROUP BY grp HAVING SUM(b.num) <> 0 ORDER BY value DESC, grp",
      {numerator, denominator, static_cast<long long>(source), group});
  std::vector<GroupValue> out;
  for (const auto& r : rows) out.push_back({r.text(0), r.real(1), r.integer(2)});
  return out;
}

std::int64_t Workbench::row_count(std::size_t source) const {
  auto r = db_->one("SELECT COUNT(*) FROM rows WHERE src = ?", {static_cast<long long>(source)});
  return r ? r->integer(0) : 0;
}

std::int64_t Workbench::distinct_count(std::size_t source, const std::string& column) const {
  auto r = db_->one("SELECT COUNT(DISTINCT val) FROM cells WHERE src = ? AND key = ? AND trim(val) <> ''",
                    {static_cast<long long>(source), column});
  return r ? r->integer(0) : 0;
}

std::vector<GroupValue> Workbench::by_group(std::size_t source, const std::string& group, const std::string& measure,
                                            Agg agg) const {
  std::vector<store::Row> rows;
  if (agg == Agg::count) {
    rows = db_->all(
        "SELECT trim(g.val) AS grp, COUNT(*) AS value, COUNT(*) FROM cells g"
        " WHERE g.src = ? AND g.key = ? AND trim(g.val) <> '' GROUP BY grp ORDER BY value DESC, grp",
        {static_cast<long long>(source), group});
  } else if (agg == Agg::median || agg == Agg::percentile) {
    // Medians per group from the sorted values; the group order is by the median.
    std::vector<GroupValue> out;
    std::vector<double> values;
    auto flush = [&](const std::string& g) {
      if (!values.empty()) out.push_back({g, interpolate(values, 0.5), static_cast<std::int64_t>(values.size())});
      values.clear();
    };
    std::string current;
    for (const auto& r : db_->all("SELECT trim(g.val) AS grp, m.num FROM cells g"
                                  " JOIN cells m ON m.src = g.src AND m.idx = g.idx AND m.key = ?"
                                  " WHERE g.src = ? AND g.key = ? AND trim(g.val) <> '' AND m.num IS NOT NULL"
                                  " ORDER BY grp, m.num",
                                  {measure, static_cast<long long>(source), group})) {
      if (r.text(0) != current) flush(current);
      current = r.text(0);
      values.push_back(r.real(1));
    }
    flush(current);
    std::stable_sort(out.begin(), out.end(), [](const GroupValue& x, const GroupValue& y) { return x.value > y.value; });
    return out;
  } else {
    std::string fn = agg == Agg::avg ? "AVG" : agg == Agg::min ? "MIN" : agg == Agg::max ? "MAX" : "SUM";
    // Only fixed texts can land in fn; the names of columns are bound.
    rows = db_->all_v("SELECT trim(g.val) AS grp, " + fn +
                          "(m.num) AS value, COUNT(m.num) FROM cells g"
                          " JOIN cells m ON m.src = g.src AND m.idx = g.idx AND m.key = ?"
                          " WHERE g.src = ? AND g.key = ? AND trim(g.val) <> '' AND m.num IS NOT NULL"
                          " GROUP BY grp ORDER BY value DESC, grp",
                      {measure, static_cast<long long>(source), group});
  }
  std::vector<GroupValue> out;
  for (const auto& r : rows) out.push_back({r.text(0), r.real(1), r.integer(2)});
  return out;
}

MeasureStats Workbench::stats(std::size_t source, const std::string& measure) const {
  auto r = db_->one(
      "SELECT COALESCE(SUM(num), 0), COALESCE(AVG(num), 0), COALESCE(MIN(num), 0), COALESCE(MAX(num), 0),"
      " COUNT(num) FROM cells WHERE src = ? AND key = ?",
      {static_cast<long long>(source), measure});
  MeasureStats s;
  if (r) s = {r->real(0), r->real(1), r->real(2), r->real(3), r->integer(4)};
  return s;
}

std::vector<Period> Workbench::by_period(std::size_t source, const std::string& date, const std::string& measure, Agg agg,
                                         Grain grain) const {
  std::string period = period_expr(grain);
  std::vector<store::Row> rows;
  if (agg == Agg::count) {
    rows = db_->all_v("SELECT " + period +
                          " AS p, COUNT(*), COUNT(*) FROM cells d"
                          " WHERE d.src = ? AND d.key = ? AND d.day IS NOT NULL GROUP BY p ORDER BY p",
                      {static_cast<long long>(source), date});
  } else {
    std::string fn = agg == Agg::avg ? "AVG" : agg == Agg::min ? "MIN" : agg == Agg::max ? "MAX" : "SUM";
    rows = db_->all_v("SELECT " + period + " AS p, " + fn +
                          "(m.num), COUNT(m.num) FROM cells d"
                          " JOIN cells m ON m.src = d.src AND m.idx = d.idx AND m.key = ?"
                          " WHERE d.src = ? AND d.key = ? AND d.day IS NOT NULL AND m.num IS NOT NULL"
                          " GROUP BY p ORDER BY p",
                      {measure, static_cast<long long>(source), date});
  }
  std::vector<Period> out;
  for (const auto& r : rows) out.push_back({r.text(0), r.real(1), r.integer(2)});
  return out;
}

std::optional<std::pair<std::string, std::string>> Workbench::date_range(std::size_t source, const std::string& date) const {
  auto r = db_->one("SELECT MIN(day), MAX(day) FROM cells WHERE src = ? AND key = ? AND day IS NOT NULL",
                    {static_cast<long long>(source), date});
  if (!r || r->null(0)) return std::nullopt;
  return std::make_pair(r->text(0), r->text(1));
}

}  // namespace velmora::agent
