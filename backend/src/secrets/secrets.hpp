#pragma once
// Secrets at rest: AES-256-GCM under a key kept in DATA/secrets.key (0600, made on first use).
// The integrations registry is stored with its credential fields sealed and handed back in the
// clear only to the user whose setting it is.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora::secrets {

/// "enc:v1:" + base64(nonce | ciphertext | tag).
std::string seal(const std::filesystem::path& data_dir, const std::string& plaintext);
/// The plaintext, or nullopt when the text is not sealed under this key (or was altered).
std::optional<std::string> open(const std::filesystem::path& data_dir, const std::string& sealed);
bool is_sealed(const std::string& text);

/// The setting key whose values carry credentials.
constexpr const char* kRegistryKey = "integrations_config";

/// A registry value (a list, or the JSON text of one) with every credential field sealed;
/// any other value comes back unchanged.
nlohmann::json seal_registry(const std::filesystem::path& data_dir, const nlohmann::json& value);
/// The registry with its credentials opened (owner) or emptied (anyone else).
nlohmann::json open_registry(const std::filesystem::path& data_dir, const nlohmann::json& value, bool owner);

/// The stored JSON text of a setting as its reader may see it.
std::string reveal_setting(const std::filesystem::path& data_dir, const std::string& key, const std::string& stored, bool owner);

}  // namespace velmora::secrets
