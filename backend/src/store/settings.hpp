#pragma once
// The "settings" table: named JSON values per user, per organisation, or per user within an
// organisation (an empty id means "none"). Every reader and writer of that table goes through here.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace velmora::store {

struct SettingScope {
  std::string user_id;          // empty: not user-scoped
  std::string organisation_id;  // empty: not organisation-scoped
};

/// The stored text as a value: JSON text decoded, a value that a client stored as the JSON text
/// of an object or list decoded once more, anything unreadable as the text itself.
nlohmann::json decode_setting(const std::string& stored);

/// The stored text of the setting in exactly this scope, if there is one.
std::optional<std::string> read_setting_text(Conn& conn, const SettingScope& scope, const std::string& key);

/// The decoded setting in exactly this scope, if there is one.
std::optional<nlohmann::json> read_setting(Conn& conn, const SettingScope& scope, const std::string& key);

/// The organisation's own value (no user) first, then the user's within it; null when neither.
nlohmann::json read_organisation_setting(Conn& conn, const std::string& user_id, const std::string& organisation_id,
                                         const std::string& key);

/// Stores the value as its JSON text, replacing the one in the same scope.
void upsert_setting(Conn& conn, const SettingScope& scope, const std::string& key, const nlohmann::json& value);

}  // namespace velmora::store
