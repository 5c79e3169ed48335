/*
 * Writes a parsed table into the store as a new data source. A fresh id ties the registry entry to
 * the documents, and one endpoint name and one timestamp are worked out up front and shared by all
 * of them. The registry is read, checked and written before the documents, and the commit comes
 * last, after every write has gone through.
 */
#include "sources/file_import.hpp"

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>

#include "auth/random.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"
#include "store/documents.hpp"
#include "store/settings.hpp"

namespace velmora::sources {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Compares in lower case, so "Q1.XLSX" counts as a workbook. The answer picks the source type,
// which also starts the endpoint name and every record key.
bool workbook_name(const std::string& name) {
  std::string lower;
  for (unsigned char c : name) lower.push_back(static_cast<char>(std::tolower(c)));
  return lower.ends_with(".xlsx") || lower.ends_with(".xls");
}

}  // namespace

ImportedTable import_table(store::Conn& conn, const Config& config, const std::string& user_id,
                           const std::string& organisation_id, const Table& table) {
  ImportedTable result;
  result.integration_id = "file_" + auth::unique_id();
  // Only the last extension goes: "q1.final.csv" gives "q1.final", and a name without a point is
  // kept whole. A name such as ".csv" would leave nothing, so the full name is used instead.
  result.source_name = table.file_name.substr(0, table.file_name.rfind('.'));
  if (result.source_name.empty()) result.source_name = table.file_name;
  result.row_count = table.rows.size();
  // Both counts are kept: a table of 1000 rows reports 1000 and stores 300.
  result.stored_rows = std::min(table.rows.size(), kStoredRowLimit);
  const std::string type = workbook_name(table.file_name) ? "excel" : "csv";
  const std::string endpoint = type + "_" + table.file_name;
  std::string now = http::iso_time();
  // A UTC offset written as "+00:00" is shortened to "Z"; any other form is stored as it came.
  std::string stamp = now.ends_with("+00:00") ? now.substr(0, now.size() - 6) + "Z" : now;
  // Read once, so the record keys of one import all end in the same number.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  store::Transaction tx(conn);
  // With no setting stored yet the list starts empty. The check on a stored one comes before the
  // first write.
  json registry = json::array();
  if (auto stored = store::read_setting(conn, {user_id, organisation_id}, "integrations_config")) {
    registry = *stored;
    if (!registry.is_array())
      throw http::conflict("The data source list could not be read, so nothing was saved.", "document_invalid_structure");
  }
  // The credential fields are present but empty and the endpoint list has no entries; the endpoint
  // name is found only in the documents.
  json entry = {{"id", result.integration_id},
                {"name", result.source_name},
                {"type", type},
                {"grantType", "client_credentials"},
                {"tokenUrl", ""},
                {"clientId", ""},
                {"clientSecret", ""},
                {"apiKey", ""},
                {"username", ""},
                {"password", ""},
                {"scope", ""},
                {"endpoints", json::array()},
                {"enabled", true},
                {"ai_feed_enabled", true},
                {"push_to_knowledge", false},
                {"ai_instruction", ""},
                {"lastSyncAt", stamp},
                {"lastSyncStatus", "success"}};
  json list = json::array({entry});
  // The other entries keep their order behind the new one. One that is not an object is carried
  // over as it is, and that test must come first because value() throws on anything but an object.
  for (const auto& r : registry)
    if (!r.is_object() || r.value("id", "") != result.integration_id) list.push_back(r);
  store::upsert_setting(conn, {user_id, organisation_id}, "integrations_config", list);

  const auto* collection = store::find_collection("integration_data");
  // Bytes that are not valid UTF-8, as a CSV in another encoding may hold, are replaced when the
  // record is dumped; by default dump would throw and the import would fail.
  auto store_document = [&](const ordered_json& raw, const std::string& record_key, const std::string& label) {
    store::insert_document(conn, config, *collection, auth::unique_id(),
                           {{"integration_id", result.integration_id},
                            {"endpoint_id", endpoint},
                            {"source_type", type},
                            {"data_type", result.source_name},
                            {"organisation_id", organisation_id},
                            {"raw_data", raw.dump(-1, ' ', false, json::error_handler_t::replace)},
                            {"record_key", record_key},
                            {"label", label},
                            {"synced_at", stamp}},
                           user_id);
  };
  for (std::size_t i = 0; i < result.stored_rows; ++i) {
    // The index counts from 0 and the label from 1, so index 0 is "Row 1". TypedWriter::add skips
    // both underscore fields, so they do not become columns.
    ordered_json raw = row_record(table, i);
    raw["_rowIndex"] = i;
    raw["_totalRows"] = result.row_count;
    store_document(raw, endpoint + "_row_" + std::to_string(i) + "_" + std::to_string(ms),
                   result.source_name + " - Row " + std::to_string(i + 1));
  }
  // Exactly 300 rows make no summary; 301 rows make 300 row documents and one summary, whose data
  // holds the headers and counts instead of cells.
  if (result.row_count > kStoredRowLimit) {
    ordered_json summary;
    summary["headers"] = table.headers;
    summary["totalRows"] = result.row_count;
    summary["storedRows"] = result.stored_rows;
    summary["truncated"] = true;
    summary["note"] =
        "Truncated. Showing " + std::to_string(result.stored_rows) + " of " + std::to_string(result.row_count) + " rows.";
    store_document(summary, endpoint + "_summary_" + std::to_string(ms),
                   result.source_name + " - Summary (" + std::to_string(result.row_count) + " total rows)");
  }
  tx.commit();
  return result;
}

}  // namespace velmora::sources
