/*
 * Reads and writes named JSON values, each addressed by user id, organisation id and key, where an
 * empty id is a real column value and not a wildcard. Writing dumps the value to JSON text, and
 * the reads that return JSON undo this through decode_setting, while read_setting_text hands out
 * the text untouched.
 */
#include "store/settings.hpp"

#include "auth/random.hpp"
#include "http/json.hpp"

namespace velmora::store {

using nlohmann::json;

json decode_setting(const std::string& stored) {
  json value = http::parse_limited(stored);
  // Text that does not parse comes back as a JSON string holding it.
  if (value.is_discarded()) return stored;
  if (value.is_string()) {
    // Only objects and lists are unwrapped: the stored text "{\"a\":1}" becomes an object, while
    // the stored string "5" stays a string and does not turn into a number.
    json inner = http::parse_limited(value.get<std::string>());
    if (!inner.is_discarded() && (inner.is_object() || inner.is_array())) return inner;
  }
  return value;
}

std::optional<std::string> read_setting_text(Conn& conn, const SettingScope& scope, const std::string& key) {
  auto row = conn.one("SELECT setting_value FROM settings WHERE user_id = ? AND organisation_id = ? AND setting_key = ?",
                      {scope.user_id, scope.organisation_id, key});
  if (!row) return std::nullopt;
  return row->text(0);
}

std::optional<json> read_setting(Conn& conn, const SettingScope& scope, const std::string& key) {
  auto text = read_setting_text(conn, scope, key);
  if (!text) return std::nullopt;
  return decode_setting(*text);
}

json read_organisation_setting(Conn& conn, const std::string& user_id, const std::string& organisation_id,
                               const std::string& key) {
  // The comparison user_id = '' yields 1 for the organisation's own row and 0 for the user's, so
  // descending order puts the organisation first.
  auto row = conn.one(
      "SELECT setting_value FROM settings WHERE organisation_id = ? AND setting_key = ? AND (user_id = '' OR user_id = ?)"
      " ORDER BY (user_id = '') DESC, updated_at DESC LIMIT 1",
      {organisation_id, key, user_id});
  return row ? decode_setting(row->text(0)) : json(nullptr);
}

// On a conflict the existing row keeps its id and created_at; the fresh id is then unused.
void upsert_setting(Conn& conn, const SettingScope& scope, const std::string& key, const json& value) {
  std::string now = http::iso_time();
  conn.exec(
      "INSERT INTO settings (id, user_id, organisation_id, setting_key, setting_value, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, organisation_id, setting_key) DO UPDATE SET"
      " setting_value = excluded.setting_value, updated_at = excluded.updated_at",
      {auth::unique_id(), scope.user_id, scope.organisation_id, key, value.dump(), now, now});
}

}  // namespace velmora::store
