#pragma once
// The analyst's view of a turn's data sources: SQL over typed columns, so every figure of an
// answer is computed by SQL over the records. Stored sources are read in place from their typed
// tables in the backend's database (attached read-only for the turn, one snapshot throughout);
// rows handed in as text (a table sent with the turn) are read into an in-memory table of the
// same form. Only generated names reach the SQL text; column names and values are bound or
// looked up.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/column_cache.hpp"
#include "sources/typed.hpp"
#include "store/db.hpp"

namespace velmora::agent {

/// One data source as the analyst sees it.
struct Source {
  std::string id;    // registry id ("file_...") or the stored rows' integration id
  std::string name;  // display name ("sales")
  std::string type;  // "csv", "excel", "custom", ...
  /// Each stored record's raw_data as JSON text (an object of cell values). Kept as text so
  /// the header order of the import survives.
  std::vector<std::string> rows;
  /// The source's own count of rows when it stored only part of them (a truncated import).
  std::int64_t total_rows = 0;
  /// A stored source: its id among the typed tables and the database file holding them. Its
  /// rows are then read in place and `rows` stays empty.
  std::int64_t stored_id = 0;
  std::string store_file = {};
  /// The stored source's field names in the order they were first met.
  std::vector<std::string> columns = {};
};

enum class ColumnKind { text, number, date };

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::text;
  std::int64_t filled = 0;    // non-empty cells
  std::int64_t distinct = 0;  // distinct non-empty values
  /// The distinct values of a text column with few of them, so a question can name one.
  std::vector<std::string> values;
};

struct Profile {
  std::int64_t rows = 0;
  std::vector<Column> columns;  // in header order
  const Column* find(const std::string& name) const;
};

struct GroupValue {
  std::string group;
  double value = 0;
  std::int64_t count = 0;
};

enum class Agg { sum, avg, count, min, max, median, percentile, distinct };

/// A condition on the rows: a text column equal to one of some values or to none of them, or a
/// number column against a bound.
struct Filter {
  enum class Op { in, not_in, gt, lt, between };
  std::string column;
  Op op = Op::in;
  std::vector<std::string> values;  // in, not_in
  double low = 0, high = 0;         // gt: > low; lt: < high; between: low to high, both included
  /// gt / lt: "above the average": the bound is the column's average over the rows asked
  /// about, filled in once the data is read.
  bool to_average = false;
  /// gt / lt / between: the column was said with the figure ("over 100 units"), not assumed.
  bool said = false;
};

struct Period {
  std::string label;  // "2025-03", "2025-W11", "2025-Q1", "2025", "2025-03-14"
  double value = 0;
  std::int64_t count = 0;
};

enum class Grain { day, week, month, quarter, year };

struct MeasureStats {
  double sum = 0, avg = 0, min = 0, max = 0;
  std::int64_t count = 0;
};

class Workbench {
 public:
  explicit Workbench(const std::vector<Source>& sources);

  /// Columns, kinds and counts of one source (index into the sources given).
  Profile profile(std::size_t source) const;
  std::int64_t row_count(std::size_t source) const;
  std::int64_t distinct_count(std::size_t source, const std::string& column) const;
  /// agg of `measure` per value of `group`, largest first (count ignores measure).
  std::vector<GroupValue> by_group(std::size_t source, const std::string& group, const std::string& measure, Agg agg) const;
  MeasureStats stats(std::size_t source, const std::string& measure) const;
  /// agg of `measure` per period of the date column, oldest first (count ignores measure).
  std::vector<Period> by_period(std::size_t source, const std::string& date, const std::string& measure, Agg agg,
                                Grain grain) const;
  /// A new source in this workbench holding the rows of `source` that pass every filter and,
  /// with `date` given, whose date is within [from, to); its index. The loaded rows are reused,
  /// so narrowing costs the rows kept, not a new load.
  std::size_t narrow(std::size_t source, const std::vector<Filter>& filters, const std::string& date = {},
                     const std::string& from = {}, const std::string& to = {});
  /// Drops the rows of a source that fail the filter: the question asked about the others only.
  void keep(std::size_t source, const Filter& filter);
  /// Drops the rows whose date is not within [from, to) (ISO days).
  void keep_days(std::size_t source, const std::string& date, const std::string& from, const std::string& to);
  /// The value below which the fraction `p` of the measure's values lie (0.5: the median),
  /// interpolated between the two nearest values.
  std::optional<double> quantile(std::size_t source, const std::string& measure, double p) const;
  /// SUM(numerator) / SUM(denominator) over the rows that have both, overall and per group.
  std::optional<double> ratio(std::size_t source, const std::string& numerator, const std::string& denominator) const;
  std::vector<GroupValue> ratio_by_group(std::size_t source, const std::string& group, const std::string& numerator,
                                         const std::string& denominator) const;
  /// The same per period of the date column, oldest first; a period whose denominator adds up to
  /// zero is left out.
  std::vector<Period> ratio_by_period(std::size_t source, const std::string& date, const std::string& numerator,
                                      const std::string& denominator, Grain grain) const;
  /// First and last date of a date column.
  std::optional<std::pair<std::string, std::string>> date_range(std::size_t source, const std::string& date) const;
  /// The records of a source as the JSON text they were stored as, in their stored order.
  std::vector<std::string> raw_rows(std::size_t source) const;

  /// One source's rows: a typed table and the conditions that keep some of them.
  struct Rel {
    std::string table;  // generated: "store.typed_rows_7", "t0"
    std::vector<std::string> columns;
    std::string where = "1";
    std::vector<store::Param> params;
    std::int64_t stored = 0;  // a stored source's id; its statistics are cached while it is whole
    bool whole = true;
    std::size_t base = 0;  // the whole source a narrowed one was cut from
    /// The conditions of `where` again, for reading the rows from cached columns.
    struct Cond {
      enum class Kind { nothing, in, not_in, number, days } kind = Kind::nothing;
      std::string column;
      std::vector<std::string> values;           // in, not_in: trimmed texts
      double low = 0, high = 0;                  // number
      bool low_open = false, high_open = false;  // > rather than >=, < rather than <=
      std::string from, to;                      // days: from <= day < to
    };
    std::vector<Cond> conds;
    std::optional<std::int64_t> version;  // a stored source's version in the turn's snapshot
    std::string file;                     // the database file holding it
  };

 private:
  std::vector<store::Row> query(const Rel& r, const std::string& select, const std::string& where,
                                std::vector<store::Param> params, const std::string& tail = {}) const;
  /// What is known of a whole stored source without reading its rows.
  struct Cached {
    std::int64_t rows = 0;
    std::vector<sources::FieldStats> stats;
  };
  const Cached* cached(const Rel& r) const;
  // The same figures from the column cache (agent/column_cache.hpp), one pass with hashing
  // instead of a SQL sort; nullopt when a column or condition is one only SQL reads right.
  std::shared_ptr<const CachedColumn> column(const Rel& r, const std::string& name, CellKind kind) const;
  std::optional<std::vector<char>> kept(const Rel& r, std::size_t rows) const;
  std::optional<std::vector<GroupValue>> fast_by_group(const Rel& r, const std::string& group, const std::string& measure,
                                                       Agg agg) const;
  std::optional<std::vector<Period>> fast_by_period(const Rel& r, const std::string& date, const std::string& measure, Agg agg,
                                                    Grain grain) const;
  std::optional<MeasureStats> fast_stats(const Rel& r, const std::string& measure) const;
  std::optional<std::int64_t> fast_count(const Rel& r) const;
  std::optional<std::pair<double, double>> fast_sums(const Rel& r, const std::string& a, const std::string& b) const;
  mutable std::unique_ptr<store::Conn> db_;
  std::vector<Rel> rels_;
  std::map<std::int64_t, Cached> cached_;
  mutable std::map<std::string, std::vector<store::Row>> memo_;
};

/// agg of `measure` per day of the week of the date column, largest first, the days named
/// ("Monday"); nullopt for an aggregation that does not fold from days (medians).
std::optional<std::vector<GroupValue>> by_weekday(const Workbench& bench, std::size_t source, const std::string& date,
                                                  const std::string& measure, Agg agg);
const std::array<const char*, 7>& weekday_names();

}  // namespace velmora::agent
