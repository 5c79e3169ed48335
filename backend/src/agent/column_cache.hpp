#pragma once
// Columns of stored sources held in memory, so an answer's sums, groups and periods are one
// pass over arrays with hashing instead of a SQL sort of every row per figure. An entry is one
// field's cells at one version of its source: every write the refresh applies moves the
// version, so a changed source is read afresh and never answered from old cells. Bounded in
// memory; the least recently used columns go first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::agent {

enum class CellKind { text, number, day };

/// One field's cells over a stored source's rows, in the table's order.
struct CachedColumn {
  /// text and day: per row a code into `values` (0: no cell). Texts are trimmed of spaces as
  /// SQL's trim() does; days are kept as stored.
  std::vector<std::uint32_t> codes;
  std::vector<std::string> values;  // values[code - 1]
  /// number: per row the value, NaN for no cell (SQLite stores no NaN).
  std::vector<double> numbers;
  /// False when a cell is of a type SQL would compare differently (then SQL answers).
  bool usable = true;
  std::size_t rows() const { return codes.empty() ? numbers.size() : codes.size(); }
  std::size_t bytes() const;
};

struct ColumnWanted {
  std::size_t position;
  CellKind kind;
};

/// The column at `position` of stored source `source` in the database `file`, as it is at
/// `version`; null when it cannot be read at that version any more (the source has moved on).
/// On a miss the columns `also` not cached yet are read in the same pass over the rows.
std::shared_ptr<const CachedColumn> cached_column(const std::string& file, std::int64_t source, std::int64_t version,
                                                  std::size_t position, CellKind kind,
                                                  const std::vector<ColumnWanted>& also = {});

/// How many columns were read from a database so far (hits read none).
std::uint64_t column_cache_reads();

}  // namespace velmora::agent
