/*
 * Turns a parsed table into a Source whose rows are JSON text, with invalid UTF-8 replaced instead
 * of throwing.
 */
#include "agent/attachments.hpp"

#include <algorithm>

namespace velmora::agent {

Source table_source(const sources::Table& table, std::size_t max_rows) {
  Source s;
  s.name = table.file_name.substr(0, table.file_name.rfind('.'));
  if (s.name.empty()) s.name = table.file_name;
  s.id = "attachment:" + table.file_name;
  s.type = "csv";
  std::size_t rows = std::min(table.rows.size(), max_rows);
  for (std::size_t r = 0; r < rows; ++r)
    s.rows.push_back(sources::row_record(table, r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // Counts the whole table even when `max_rows` cut the copy: 8000 rows give 5000 records and a
  // total of 8000.
  s.total_rows = static_cast<std::int64_t>(table.rows.size());
  return s;
}

}  // namespace velmora::agent
