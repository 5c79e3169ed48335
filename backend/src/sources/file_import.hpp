#pragma once
// Storing a table as a data source exactly as the client's file import stores one: a registry
// entry put first in the user's "integrations_config", then up to 300 "integration_data" row
// documents and, for a longer table, one summary document. The sync jobs and the Data screen
// read these fields, so they are a stored format.
#include <cstddef>
#include <string>

#include "app/app.hpp"
#include "sources/table.hpp"
#include "store/db.hpp"

namespace velmora::sources {

inline constexpr std::size_t kStoredRowLimit = 300;

struct ImportedTable {
  std::string integration_id;  // "file_" + a unique id
  std::string source_name;     // the file name without its extension
  std::size_t row_count = 0;
  std::size_t stored_rows = 0;
};

/// Runs in one transaction. A registry that is stored but is not a list is never replaced:
/// the import fails with HttpError 409 instead.
ImportedTable import_table(store::Conn& conn, const Config& config, const std::string& user_id,
                           const std::string& organisation_id, const Table& table);

}  // namespace velmora::sources
