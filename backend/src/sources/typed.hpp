#pragma once
// Typed columns of the stored rows. Every record of the "integration_data" collection is read
// once into a table of its own source (one per organisation, integration and endpoint): per
// field a text, a number and a day column, filled by the shared cell readers. The analyst and
// the insight engine query these tables in place instead of parsing every record per answer.
//
// Triggers on the documents table log every write to a record; `refresh` applies the logged
// writes before a reader looks, so a figure never comes from rows that have since changed.
// Only generated names (typed_rows_7, c3v) ever appear in SQL text; the fields' own names are
// stored as values.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::sources {

/// The SQL names of a field's three columns: text as stored, number, ISO day.
struct TypedNames {
  std::string text, number, day;
};
TypedNames typed_names(std::size_t position);

/// One cell read the analyst's way: false when the value is no cell (null, object, array).
bool typed_cell(const nlohmann::ordered_json& value, store::Param& text, store::Param& number, store::Param& day);

/// Writes rows into a typed table, adding the columns of fields it has not met yet.
class TypedWriter {
 public:
  /// `table` must be a generated name; `columns` the fields it already has, in position order.
  TypedWriter(store::Conn& conn, std::string table, std::vector<std::string> columns);
  /// Creates the table (ord: the row's order, doc: the record's id).
  static void create(store::Conn& conn, const std::string& table);
  void add(std::int64_t ord, const std::string& doc, const nlohmann::ordered_json& row);
  const std::vector<std::string>& columns() const { return columns_; }

 private:
  std::size_t position(const std::string& name);
  store::Conn& conn_;
  std::string table_;
  std::vector<std::string> columns_;
  std::string insert_sql_;
};

/// What a profile needs of a field, counted over the rows a condition keeps.
struct FieldStats {
  std::string name;
  std::int64_t filled = 0, numbers = 0, days = 0, distinct = 0;
  std::vector<std::string> values;  // the distinct trimmed texts when there are 50 or fewer
  std::string first_day, last_day;  // empty without days
};
/// Fields in header order (first met, then position); fields without a cell are left out.
std::vector<FieldStats> field_stats(store::Conn& conn, const std::string& table, const std::vector<std::string>& columns,
                                    const std::string& where, const std::vector<store::Param>& params);
nlohmann::json stats_json(const std::vector<FieldStats>& stats);
std::vector<FieldStats> stats_from_json(const nlohmann::json& j);

/// A stored source as the readers list it.
struct StoredSource {
  std::int64_t id = 0;
  std::string integration_id, endpoint_id, source_type, data_type;
  std::int64_t rows = 0;        // rows in its typed table
  std::int64_t total_rows = 0;  // the largest row count its records claim (truncated imports)
  std::vector<std::string> columns;
};

/// Applies every logged write. Safe to call from several connections at once.
void refresh(store::Conn& conn);
/// The organisation's sources in the order their first record was stored, after a refresh.
std::vector<StoredSource> stored_sources(store::Conn& conn, const std::string& organisation_id);
std::string typed_table(std::int64_t source_id);
/// The cached field statistics of a whole source (null when none are cached).
nlohmann::json cached_stats(store::Conn& conn, const std::string& schema, std::int64_t source_id);

}  // namespace velmora::sources
