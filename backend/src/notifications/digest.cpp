/*
 * Reads a user's notification preferences and sends the day's undelivered insights as one message
 * per channel. send_digest takes the stored JSON, lets normalise reduce it to switches and
 * targets, then queries, sends and records for each channel in turn. The rows in
 * insight_deliveries are the memory between calls: a later call the same day picks up only what is
 * new or what failed before.
 */
#include "notifications/digest.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "http/json.hpp"
#include "store/settings.hpp"

namespace velmora::notifications {

namespace {

// Numbers are accepted because a chat id may arrive as one: -42 becomes "-42". Null, booleans,
// arrays and objects give an empty text, which send_digest treats as no target.
std::string text_of(const json& v) {
  std::string s = v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
  auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  // Blank text has no first character to keep, and substr would throw on npos. For " ab " b is 1
  // and e is 2, so two characters are taken.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, which the bytes of UTF-8 text can be as plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Preferences normalise(const json& v) {
  Preferences p;
  if (!v.is_object()) return p;
  json email = v.contains("email") && v["email"].is_object() ? v["email"] : json::object();
  json telegram = v.contains("telegram") && v["telegram"].is_object() ? v["telegram"] : json::object();
  // Comparing with json(true) leaves out 1 and "true". The older key is enough by itself, even
  // when email.enabled is false.
  p.email = email.value("enabled", json()) == json(true) || v.value("emailDigest", json()) == json(true);
  p.address = text_of(email.value("address", json()));
  p.telegram = telegram.value("enabled", json()) == json(true);
  p.chat_id = text_of(telegram.value("chatId", json()));
  return p;
}

json stored_preferences(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // The first record found is used whole; the two are not merged.
  for (const std::string& org : {organisation_id, std::string()})
    if (auto v = store::read_setting(conn, {user_id, org}, "notification_preferences")) return *v;
  return json();
}

DigestResult send_digest(store::Conn& conn, const ChannelConfig& config, const std::string& user_id,
                         const std::string& organisation_id) {
  // Two digests at once would each find the same undelivered insights and send them twice.
  static std::mutex one_at_a_time;
  // Held during the network calls as well, so digests of all users in this process run one after
  // another.
  std::lock_guard<std::mutex> lock(one_at_a_time);
  DigestResult result;
  Preferences p = normalise(stored_preferences(conn, user_id, organisation_id));
  std::string today = http::iso_time().substr(0, 10);
  struct Channel {
    const char* name;
    const char* label;
    bool on;
    bool ready;
  };
  // A channel that is switched on but has no target counts as off and is passed over silently; one
  // that is on but not set up on the server reports an error.
  const Channel channels[] = {{"email", "E-mail", p.email && !p.address.empty(), config.email_ready()},
                              {"telegram", "Telegram", p.telegram && !p.chat_id.empty(), config.telegram_ready()}};
  for (const auto& ch : channels) {
    if (!ch.on) continue;
    if (!ch.ready) {
      result.errors.push_back(std::string(ch.label) + " is not configured on this server.");
      continue;
    }
    // Deliveries are matched by channel and user, so an insight already mailed can still go to
    // Telegram, and to other users.
    auto rows = conn.all(
        "SELECT id, title, severity, description FROM insights WHERE organisation_id = ? AND substr(last_detected_at, 1, 10) = ?"
        " AND status NOT IN ('resolved', 'dismissed') AND id NOT IN"
        " (SELECT insight_id FROM insight_deliveries WHERE channel = ? AND user_id = ?) ORDER BY last_detected_at DESC, rowid",
        {organisation_id, today, ch.name, user_id});
    if (rows.empty()) continue;
    std::string subject = rows.size() == 1 ? "Velmora insight: " + rows[0].text(1)
                                           : "Velmora: " + std::to_string(rows.size()) + " new insights today";
    std::string body;
    for (const auto& r : rows) {
      std::string label = upper(r.text(2).empty() ? "medium" : r.text(2));
      body.append("[").append(label).append("] ").append(r.text(1)).append("\n");
      if (!r.text(3).empty()) body += r.text(3) + "\n";
      body += "\n";
    }
    body += "Open the AI Feed in Velmora Agent to investigate.\n";
    // A chat message has no subject field, so the subject becomes its first line.
    Sent sent = std::string(ch.name) == "email" ? send_email(config, p.address, subject, body)
                                                : send_telegram(config, p.chat_id, subject + "\n\n" + body);
    if (!sent.ok) {
      result.errors.push_back(std::string(ch.label) + ": " + sent.error);
      continue;
    }
    // Recorded only after a successful send, so a failed channel keeps its insights for the next
    // call. One transaction covers the rows of a message.
    std::string now = http::iso_time();
    store::Transaction tx(conn);
    for (const auto& r : rows)
      conn.exec("INSERT OR IGNORE INTO insight_deliveries (insight_id, channel, user_id, delivered_at) VALUES (?, ?, ?, ?)",
                {r.text(0), ch.name, user_id, now});
    tx.commit();
    // Counts messages, not insights: five insights on two channels make 2.
    ++result.sent;
  }
  return result;
}

}  // namespace velmora::notifications
