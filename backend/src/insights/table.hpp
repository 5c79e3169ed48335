#pragma once
// The rows of one data source spread into typed columns for the insight detectors. Rows arrive
// as the JSON text of flat objects (what an import or a sync stores in raw_data); each cell
// becomes a number, a calendar day or a short text code, so a detector pass over a million rows
// is a loop over arrays rather than over parsed JSON.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::insights {

enum class Cell : std::uint8_t { empty, number, day, text };

/// Days since 1970-01-01 of "YYYY-MM-DD..." (a time after the date is ignored); false otherwise.
bool parse_day(std::string_view s, std::int32_t& day);
/// "2025-03-04" for a day number.
std::string day_text(std::int32_t day);
/// Civil date of a day number.
void civil(std::int32_t day, int& year, int& month, int& dom);
std::int32_t days_from_civil(int year, int month, int dom);

struct Column {
  std::string name;
  std::vector<Cell> kind;     // one per row
  std::vector<double> value;  // the number, the day, or the text's code
  /// Distinct texts by code; coding stops (overflow) once a column holds too many to be a segment.
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::int32_t> codes;
  bool overflow = false;
  std::int64_t numbers = 0, days = 0, text_cells = 0;
};

/// Calls `on_member(key, value)` for each top-level member of a JSON object text whose value is a
/// string (decoded); other members are skipped. False when the text is not an object.
bool for_each_string_member(std::string_view json_text, const std::function<void(std::string_view, std::string_view)>& on_member);

class Table {
 public:
  /// Adds one row from the JSON text of a flat object; nested values and keys starting with an
  /// underscore (the import's own bookkeeping) are skipped. Returns false for text that is not
  /// an object.
  bool add_row(std::string_view json_text);
  /// Rows read from typed columns: begin_row, then a put for each filled cell (by column).
  std::size_t add_column(std::string name);
  void begin_row();
  void put_number(std::size_t column, double value);
  void put_day(std::size_t column, std::int32_t day);
  void put_text(std::size_t column, std::string_view text);
  std::size_t rows() const { return rows_; }
  const std::vector<Column>& columns() const { return columns_; }

  static constexpr std::size_t kMaxCodes = 200;

 private:
  Column& column(std::string_view name);
  void put(Column& c, std::string_view text, bool quoted);

  std::vector<Column> columns_;
  std::size_t rows_ = 0;
};

}  // namespace velmora::insights
