#pragma once
// Key-value stores: one JSON object per store, kept in a file under the user's data
// directory. Every change is written through at once (unless the store was loaded with
// autoSave false), by writing a temporary file and renaming it over the old one, so a crash
// leaves either the old or the new contents, never a mix.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmora::services {

/// Writes `bytes` to `path` atomically (temporary file in the same folder, fsync, rename).
Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// Bounds of one value (with its key) and of a whole store, as JSON text. A store is loaded
/// whole and rewritten on every change, so it is small state, not a place for files.
inline constexpr std::size_t kMaxValueBytes = 1 << 20;
inline constexpr std::size_t kMaxStoreBytes = 4 << 20;

/// Size of `value` as stored (JSON text).
std::size_t stored_size(const nlohmann::json& value);

class Store {
 public:
  Store(std::filesystem::path file, nlohmann::json defaults, bool auto_save);

  /// Reads the file; a missing file gives the defaults, an unreadable one an error (so a
  /// damaged store is never silently replaced by an empty one on the next save).
  Result<Unit> reload();
  Result<Unit> save() const;

  const nlohmann::json* get(const std::string& key) const;
  bool has(const std::string& key) const { return get(key) != nullptr; }
  /// Refuses (too_large, nothing changed) a value over kMaxValueBytes or one that would take the
  /// store over kMaxStoreBytes.
  Result<Unit> set(const std::string& key, nlohmann::json value);
  Result<bool> remove(const std::string& key);
  Result<Unit> clear();
  Result<Unit> reset();
  const nlohmann::json& data() const { return data_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  Result<Unit> changed();
  std::filesystem::path file_;
  nlohmann::json defaults_;
  nlohmann::json data_;
  bool auto_save_;
};

/// Store names are relative paths under the stores folder: segments of letters, digits,
/// ".", "_" and "-", never "." or ".."; so a page cannot reach files elsewhere.
Result<std::filesystem::path> store_file(const std::filesystem::path& stores_dir, std::string_view name);

}  // namespace velmora::services
