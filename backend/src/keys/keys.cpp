/*
 * Makes, stores and opens the one knowledge key of each user. ensure_key is the way in: it returns
 * the stored row or inserts a new one, and reveal_key builds on it and unseals the result. The
 * plain key is not written to the table, only its sealed and masked forms.
 */
#include "keys/keys.hpp"

#include <stdexcept>

#include "auth/random.hpp"
#include "secrets/secrets.hpp"
#include "store/migrations.hpp"

// The primary key on user_id is what lets ensure_key's ON CONFLICT clause settle simultaneous
// inserts.
VELMORA_MIGRATION("keys", 1, R"sql(
CREATE TABLE knowledge_keys (
  user_id TEXT PRIMARY KEY,
  sealed_key TEXT NOT NULL,
  masked_key TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)sql");

namespace velmora::keys {

std::string mask(const std::string& key) {
  if (key.empty()) return "";
  return "\u2022\u2022\u2022\u2022" + (key.size() > 4 ? key.substr(key.size() - 4) : key);
}

KnowledgeKey ensure_key(store::Conn& conn, const Config& config, const std::string& user_id) {
  if (user_id.empty()) throw std::invalid_argument("a key needs a user");
  auto found = conn.one("SELECT masked_key, sealed_key FROM knowledge_keys WHERE user_id = ?", {user_id});
  if (found) return {found->text(0), found->text(1)};
  std::string key = "vk_" + auth::random_hex(24);
  // Two first requests at once: the second insert is ignored and both read the one stored key.
  conn.exec(
      "INSERT INTO knowledge_keys (user_id, sealed_key, masked_key, created_at)"
      " VALUES (?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(user_id) DO NOTHING",
      {user_id, secrets::seal(config.data_dir, key), mask(key)});
  // Read back instead of returning the key just made, which may have lost to another request's.
  auto stored = conn.one("SELECT masked_key, sealed_key FROM knowledge_keys WHERE user_id = ?", {user_id});
  return {stored->text(0), stored->text(1)};
}

std::string reveal_key(store::Conn& conn, const Config& config, const std::string& user_id) {
  auto key = secrets::open(config.data_dir, ensure_key(conn, config, user_id).sealed);
  if (!key) throw std::runtime_error("the stored knowledge key cannot be opened");
  return *key;
}

}  // namespace velmora::keys
