#include "agent/workbench.hpp"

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

void Workbench::keep_only(std::size_t source, const std::string& column, const std::string& value) {
  store::Transaction tx(*db_);
  const long long src = static_cast<long long>(source);
  db_->exec("CREATE TEMP TABLE IF NOT EXISTS kept (idx INTEGER PRIMARY KEY)");
  db_->exec("DELETE FROM kept");
  db_->exec("INSERT OR IGNORE INTO kept SELECT idx FROM cells WHERE src = ? AND key = ? AND trim(val) = ?", {src, column, value});
  db_->exec("DELETE FROM cells WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
  db_->exec("DELETE FROM rows WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
  tx.commit();
}

void Workbench::keep_period(std::size_t source, const std::string& date, int year, int month) {
  store::Transaction tx(*db_);
  const long long src = static_cast<long long>(source);
  db_->exec("CREATE TEMP TABLE IF NOT EXISTS kept (idx INTEGER PRIMARY KEY)");
  db_->exec("DELETE FROM kept");
  db_->exec(
      "INSERT OR IGNORE INTO kept SELECT idx FROM cells WHERE src = ? AND key = ? AND day IS NOT NULL"
      " AND (? = 0 OR CAST(strftime('%Y', day) AS INTEGER) = ?) AND (? = 0 OR CAST(strftime('%m', day) AS INTEGER) = ?)",
      {src, date, year, year, month, month});
  db_->exec("DELETE FROM cells WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
  db_->exec("DELETE FROM rows WHERE src = ? AND idx NOT IN (SELECT idx FROM kept)", {src});
  tx.commit();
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
  } else {
    std::string fn = agg == Agg::avg ? "AVG" : "SUM";
    // Only two fixed texts can land in fn; the names of columns are bound.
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
    std::string fn = agg == Agg::avg ? "AVG" : "SUM";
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
