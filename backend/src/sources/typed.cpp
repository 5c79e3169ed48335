/*
 * Spreads JSON records over an SQL table with three columns per field (text, number and day) and
 * sums up each field from them. TypedWriter adds columns as new fields turn up, and its list of
 * field names, in order, is the only link from a name to its columns. field_stats needs that same
 * list in the same order. The summaries can then be turned into JSON and back.
 */
#include "sources/typed.hpp"

#include "sources/cells.hpp"

namespace velmora::sources {

// Position 2 gives c2v, c2n and c2d. Since the names come from the position, a field's own name
// never becomes part of the SQL.
TypedNames typed_names(std::size_t position) {
  std::string c = "c";
  c += std::to_string(position);
  return {c + "v", c + "n", c + "d"};
}

// The outputs must come in as null, because only those that apply are set. False means the value
// is null or nested and the cell is to be skipped.
bool typed_cell(const nlohmann::ordered_json& value, store::Param& text, store::Param& number, store::Param& day) {
  if (value.is_null() || value.is_object() || value.is_array()) return false;
  // Imported files store every cell as text ("1,250.00", "(300)", "03/01/2025"); a synced
  // record may hold real numbers.
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    text = s;
    // Number comes before day and at most one is set: "2025" is a number, while "2025-03-09" fails
    // as a number and is kept as a day.
    if (auto n = parse_number_cell(s)) number = *n;
    else if (auto d = parse_date_cell(s)) day = utc_day(*d);
  } else {
    text = value.dump();
    if (value.is_number()) number = value.get<double>();
  }
  return true;
}

// For a table that already has field columns, the names must be given in the order the columns
// were added.
TypedWriter::TypedWriter(store::Conn& conn, std::string table, std::vector<std::string> columns)
    : conn_(conn), table_(std::move(table)), columns_(std::move(columns)) {}

// Only the row order and the document id exist at first; position() adds the rest. The table name
// goes into the SQL as it is, so it must be a valid identifier.
void TypedWriter::create(store::Conn& conn, const std::string& table) {
  conn.exec_script("CREATE TABLE " + table + " (ord INTEGER NOT NULL, doc TEXT NOT NULL); CREATE INDEX " + table + "_doc ON " +
                   table + " (doc);");
}

std::size_t TypedWriter::position(const std::string& name) {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == name) return i;
  auto n = typed_names(columns_.size());
  conn_.exec_script("ALTER TABLE " + table_ + " ADD COLUMN " + n.text + " TEXT; ALTER TABLE " + table_ + " ADD COLUMN " +
                    n.number + " REAL; ALTER TABLE " + table_ + " ADD COLUMN " + n.day + " TEXT;");
  // Recorded after the columns have been added, so the list does not run ahead of the table.
  columns_.push_back(name);
  // The prepared text lists the old columns, so add() must build it again.
  insert_sql_.clear();
  return columns_.size() - 1;
}

void TypedWriter::add(std::int64_t ord, const std::string& doc, const nlohmann::ordered_json& row) {
  std::vector<store::Param> cells;
  for (const auto& [key, value] : row.items()) {
    if (key == "_rowIndex" || key == "_totalRows") continue;
    store::Param text = nullptr, number = nullptr, day = nullptr;
    if (!typed_cell(value, text, number, day)) continue;
    // Each field owns three neighbouring slots: position 2 fills 6, 7 and 8. Slots skipped on the
    // way stay null.
    std::size_t at = position(key) * 3;
    if (cells.size() < at + 3) cells.resize(at + 3, store::Param(nullptr));
    cells[at] = std::move(text), cells[at + 1] = std::move(number), cells[at + 2] = std::move(day);
  }
  // Done after the loop, when every new field has its position, so that fields this row lacks are
  // bound as null and the count matches the placeholders.
  cells.resize(columns_.size() * 3, store::Param(nullptr));
  if (insert_sql_.empty()) {
    std::string names = "ord, doc", marks = "?, ?";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto n = typed_names(i);
      names += ", " + n.text + ", " + n.number + ", " + n.day;
      marks += ", ?, ?, ?";
    }
    insert_sql_ = "INSERT INTO " + table_ + " (" + names + ") VALUES (" + marks + ")";
  }
  // Same order as the column list: ord, doc, then the triples. With two fields that makes eight
  // values.
  std::vector<store::Param> params = {static_cast<long long>(ord), doc};
  params.insert(params.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
  conn_.all_v(insert_sql_, params);
}

std::vector<FieldStats> field_stats(store::Conn& conn, const std::string& table, const std::vector<std::string>& columns,
                                    const std::string& where, const std::vector<store::Param>& params) {
  std::vector<FieldStats> out;
  if (columns.empty()) return out;
  // The constant lets every field add its part with a leading comma. Each adds eight results, so
  // field i starts at 1 + 8 * i: field 2 at 17.
  std::string sql = "SELECT 0";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto n = typed_names(i);
    sql += ", COUNT(" + n.text + "), MIN(CASE WHEN " + n.text + " IS NOT NULL THEN ord END), COALESCE(SUM(trim(" + n.text +
           ") <> ''), 0), COUNT(" + n.number + "), COUNT(" + n.day + "), COUNT(DISTINCT CASE WHEN trim(" + n.text +
           ") <> '' THEN " + n.text + " END), MIN(" + n.day + "), MAX(" + n.day + ")";
  }
  auto rows = conn.all_v(sql + " FROM " + table + " WHERE " + where, params);
  if (rows.empty()) return out;
  const auto& r = rows.front();
  struct Placed {
    std::int64_t first;
    std::size_t position;
  };
  std::vector<Placed> order;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    int at = 1 + static_cast<int>(i) * 8;
    // No text in the selected rows means the field does not occur there, and its first row would
    // be null. A field with only blank cells does occur and is kept, with 0 filled.
    if (r.integer(at) == 0) continue;
    order.push_back({r.integer(at + 1), i});
  }
  // Header order: the row a field first appears in, then the order fields were first met.
  std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) { return a.first < b.first; });
  for (const auto& p : order) {
    int at = 1 + static_cast<int>(p.position) * 8;
    FieldStats f{columns[p.position],
                 r.integer(at + 2),
                 r.integer(at + 3),
                 r.integer(at + 4),
                 r.integer(at + 5),
                 {},
                 r.null(at + 6) ? std::string() : r.text(at + 6),
                 r.null(at + 7) ? std::string() : r.text(at + 7)};
    // Above 50 the value list stays empty. The count compares text as stored but the list is
    // trimmed, so "A" and "A " count as two and are listed once.
    if (f.distinct <= 50) {
      auto n = typed_names(p.position);
      // The condition is in parentheses so that an OR inside it cannot escape the added test.
      // Values come in the order they first appear.
      for (const auto& v : conn.all_v("SELECT trim(" + n.text + ") AS x FROM " + table + " WHERE (" + where + ") AND trim(" +
                                          n.text + ") <> '' GROUP BY x ORDER BY MIN(ord)",
                                      params))
        f.values.push_back(v.text(0));
    }
    out.push_back(std::move(f));
  }
  return out;
}

nlohmann::json stats_json(const std::vector<FieldStats>& stats) {
  auto out = nlohmann::json::array();
  for (const auto& f : stats)
    out.push_back({{"name", f.name},
                   {"filled", f.filled},
                   {"numbers", f.numbers},
                   {"days", f.days},
                   {"distinct", f.distinct},
                   {"values", f.values},
                   {"firstDay", f.first_day},
                   {"lastDay", f.last_day}});
  return out;
}

// Reads what stats_json writes, so the keys must stay the same in both. A missing key throws,
// except for the first and last day, which become empty text.
std::vector<FieldStats> stats_from_json(const nlohmann::json& j) {
  std::vector<FieldStats> out;
  for (const auto& f : j)
    out.push_back({f.at("name"), f.at("filled"), f.at("numbers"), f.at("days"), f.at("distinct"),
                   f.at("values").get<std::vector<std::string>>(), f.value("firstDay", ""), f.value("lastDay", "")});
  return out;
}

}  // namespace velmora::sources
