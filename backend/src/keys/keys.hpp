#pragma once
// Knowledge-service keys, one per user, made on first use. The whole key is kept sealed under the
// data directory's secrets key; what a reader sees otherwise is its masked form.
#include <string>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::keys {

struct KnowledgeKey {
  std::string masked;  // "••••" and the last four characters
  std::string sealed;  // as stored; opened only for the owner's explicit copy
};

/// The user's key, made and stored on the first call; later calls return the same key.
KnowledgeKey ensure_key(store::Conn& conn, const Config& config, const std::string& user_id);

/// The whole key of this user (made if needed). Only the owner's own request may ask for it.
std::string reveal_key(store::Conn& conn, const Config& config, const std::string& user_id);

/// "••••" followed by the last four characters; empty for an empty key.
std::string mask(const std::string& key);

}  // namespace velmora::keys
