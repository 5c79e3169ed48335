#pragma once
// The user's notification preferences as the service reads them, and the digest: today's
// insights not yet delivered, to every channel the user switched on.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "notifications/channels.hpp"
#include "store/db.hpp"

namespace velmora::notifications {

struct Preferences {
  bool email = false;
  std::string address;
  bool telegram = false;
  std::string chat_id;
};

/// The same reading as the client's: only exactly true switches a channel on (the older
/// emailDigest counts for e-mail); texts and numbers are trimmed text.
Preferences normalise(const json& value);

/// The stored "notification_preferences" of the user within the organisation (then the
/// user's alone); null when there is none.
json stored_preferences(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);

struct DigestResult {
  int sent = 0;
  std::vector<std::string> errors;
};

DigestResult send_digest(store::Conn& conn, const ChannelConfig& config, const std::string& user_id,
                         const std::string& organisation_id);

}  // namespace velmora::notifications
