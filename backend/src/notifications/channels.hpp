#pragma once
// The two delivery channels: e-mail over SMTP and a Telegram-style bot HTTP API, both through
// libcurl; or, for trying things on one machine, an outbox folder that receives each message
// as an .eml file. Where they point is read from backend_settings on every use (the admin
// command changes it while the server runs); the SMTP password and the bot token come from the
// environment only, so no secret sits in the database.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::notifications {

using nlohmann::json;

inline constexpr const char* kPasswordVariable = "VELMORA_SMTP_PASSWORD";
inline constexpr const char* kTokenVariable = "VELMORA_BOT_TOKEN";

struct ChannelConfig {
  std::string outbox;  // folder; when set, both channels write there
  std::string smtp_host;
  int smtp_port = 587;
  bool starttls = true;
  std::string smtp_user;
  std::string smtp_password;
  std::string mail_from = "Velmora <no-reply@velmora.local>";
  std::string bot_url;  // base of the bot API, e.g. https://api.telegram.org
  std::string bot_token;
  std::string bot_name;  // "@VelmoraAgentBot", as shown to the user
  bool email_ready() const { return !outbox.empty() || !smtp_host.empty(); }
  bool telegram_ready() const { return !outbox.empty() || (!bot_url.empty() && !bot_token.empty()); }
};

ChannelConfig read_config(store::Conn& conn);
void set_backend_setting(store::Conn& conn, const std::string& key, const std::string& value);

struct Sent {
  bool ok = false;
  std::string error;
};

/// A plain address: one @, no spaces, no line breaks, no angle brackets.
bool valid_address(const std::string& address);

Sent send_email(const ChannelConfig& c, const std::string& to, const std::string& subject, const std::string& body);
Sent send_telegram(const ChannelConfig& c, const std::string& chat_id, const std::string& text);

struct Chats {
  bool ok = false;
  std::string error;
  json chats = json::array();  // [{id, title, username?}]
};
/// The chats that wrote to the bot (getUpdates). With `relink`, the webhook of another
/// integration is removed first (deleteWebhook), since a bot with a webhook cannot be polled.
Chats find_chats(const ChannelConfig& c, bool relink);

}  // namespace velmora::notifications
