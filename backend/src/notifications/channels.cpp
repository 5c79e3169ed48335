/*
 * Delivers single messages by e-mail or through a bot HTTP API, and lists the chats the bot has
 * heard from. read_config gathers the settings from the database and the environment into a
 * ChannelConfig, and the send functions need only that value, no connection. A non-empty outbox
 * wins over both channels: the message is then written to a file and no request is made. Otherwise
 * each request gets its own curl handle and blocks its caller until it ends or times out. Transfer
 * failures and refusals come back as text in Sent or Chats.
 */
#include "notifications/channels.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "auth/random.hpp"

namespace velmora::notifications {

namespace {

constexpr long kTimeoutSeconds = 15;
constexpr std::size_t kMaxAnswerBytes = 1u << 20;

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Global curl set-up must happen once, before the first handle, and call_once holds back other
// threads until it is done. The returned pointer may be empty, so callers test it.
Curl make_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Curl(curl_easy_init(), &curl_easy_cleanup);
}

// A missing row and an empty value look the same to the caller; read_config relies on this to keep
// its defaults.
std::string setting(store::Conn& conn, const char* key) {
  auto row = conn.one("SELECT value FROM backend_settings WHERE key = ?", {key});
  return row ? row->text(0) : std::string();
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return v ? v : "";
}

/// Header values never carry a line break: a subject or address cannot add headers.
std::string one_line(std::string s) {
  // Each break character becomes one space, so "a\r\nb" turns into "a", two spaces and "b" on the
  // same header line.
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string rfc2822_now() {
  std::time_t t = std::time(nullptr);
  // gmtime_r fills this local struct instead of a static one shared between threads, and its UTC
  // result matches the fixed +0000.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string message_text(const ChannelConfig& c, const std::string& to, const std::string& subject, const std::string& body) {
  std::string text = "Date: " + rfc2822_now() + "\r\nFrom: " + one_line(c.mail_from) + "\r\nTo: " + one_line(to) +
                     "\r\nSubject: " + one_line(subject) + "\r\nMessage-ID: <" + auth::random_hex(16) +
                     "@velmora.local>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                     "Content-Transfer-Encoding: 8bit\r\n\r\n";
  // Lines end in CRLF on the wire; a line of a single dot would end the DATA phase early.
  std::string line;
  // The loop runs one step past the last character so that a final line without a line break is
  // written too. "a\nb" gives two CRLF lines; an empty body gives one empty line.
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '\n') {
      // Drops the CR of a body that already uses CRLF; otherwise its lines would end in CR CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '.') line.insert(line.begin(), '.');
      text += line + "\r\n";
      line.clear();
    } else {
      line.push_back(body[i]);
    }
  }
  return text;
}

Sent to_outbox(const ChannelConfig& c, const std::string& to, const std::string& subject, const std::string& body) {
  std::error_code ec;
  // With the error code, a failure here does not throw; an unusable folder shows up as a failed
  // stream below.
  std::filesystem::create_directories(c.outbox, ec);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The time in front lets files sort by sending time, and the random part keeps two messages of
  // the same millisecond apart.
  auto file = std::filesystem::path(c.outbox) / (std::to_string(ms) + "-" + auth::random_hex(4) + ".eml");
  std::ofstream out(file, std::ios::binary);
  out << message_text(c, to, subject, body);
  // Closing flushes the buffer, so the test comes after it: a full disk may only show at this
  // point.
  out.close();
  if (!out) return {false, "Could not write to the outbox folder " + c.outbox};
  return {true, {}};
}

// The message and how much of it curl has taken. It must outlive the transfer, since curl holds a
// plain pointer to it.
struct Upload {
  std::string data;
  std::size_t at = 0;
};

// curl calls this until it returns 0, which marks the end of the message. With 100 bytes of data
// and a 64-byte buffer the calls return 64, 36 and 0. `at` never passes the size, so the
// subtraction cannot wrap.
std::size_t read_upload(char* buf, std::size_t size, std::size_t n, void* p) {
  auto* u = static_cast<Upload*>(p);
  std::size_t take = std::min(size * n, u->data.size() - u->at);
  std::memcpy(buf, u->data.data() + u->at, take);
  u->at += take;
  return take;
}

// The size is tested before appending, so the answer never grows beyond 1048576 bytes; a chunk
// that would cross the limit is refused whole.
std::size_t write_answer(char* buf, std::size_t size, std::size_t n, void* p) {
  auto* s = static_cast<std::string*>(p);
  if (s->size() + size * n > kMaxAnswerBytes) return 0;  // ends the transfer with an error
  s->append(buf, size * n);
  return size * n;
}

// The 10 seconds for connecting count towards the 15 for the whole transfer. curl_easy_setopt is
// variadic and reads a long here, hence the L suffix and the long constant. NOSIGNAL keeps curl
// from using signals for timeouts, which is unsuitable in a threaded server.
void limits(CURL* h) {
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

/// One call of the bot API: {ok, result} or {ok: false, description}.
json bot_call(const ChannelConfig& c, const std::string& method, const json& body, std::string& error) {
  Curl h = make_curl();
  // `error` is written only on failure, so callers pass it in empty and test it afterwards instead
  // of judging the returned JSON.
  if (!h) return error = "Could not start a request", json();
  std::string url = c.bot_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/bot" + c.bot_token + "/" + method;
  // curl does not copy POSTFIELDS or the header list: `payload` and `headers` have to stay alive
  // and unchanged until the transfer is over.
  std::string answer, payload = body.dump();
  Slist headers(curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  // The base URL is a setting; with any other scheme in it the transfer fails.
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_answer);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
  limits(h.get());
  // An HTTP error status still counts as CURLE_OK here, so a refusal goes on to the JSON checks
  // and its description can reach the user.
  CURLcode rc = curl_easy_perform(h.get());
  // The URL holds the token: a failure names the host's error, never the URL.
  if (rc != CURLE_OK) return error = std::string("The bot API could not be reached: ") + curl_easy_strerror(rc), json();
  // With exceptions off, broken JSON gives a discarded value, which the object test below also
  // turns away.
  json j = json::parse(answer, nullptr, false);
  if (!j.is_object()) return error = "The bot API sent an answer that is not JSON", json();
  if (j.value("ok", false) != true) {
    error = j.contains("description") && j["description"].is_string() ? j["description"].get<std::string>()
                                                                      : "The bot API refused the request";
    return json();
  }
  return j.contains("result") ? j["result"] : json(true);
}

}  // namespace

// Port and sender keep the defaults of ChannelConfig when their setting is empty. STARTTLS is on
// unless the setting is exactly "off", so a missing or misspelt value does not switch encryption
// off.
ChannelConfig read_config(store::Conn& conn) {
  ChannelConfig c;
  c.outbox = setting(conn, "notify_outbox");
  c.smtp_host = setting(conn, "smtp_host");
  if (auto p = setting(conn, "smtp_port"); !p.empty()) c.smtp_port = std::atoi(p.c_str());
  c.starttls = setting(conn, "smtp_starttls") != "off";
  c.smtp_user = setting(conn, "smtp_user");
  if (auto f = setting(conn, "smtp_from"); !f.empty()) c.mail_from = f;
  c.smtp_password = env(kPasswordVariable);
  c.bot_url = setting(conn, "bot_api_url");
  c.bot_name = setting(conn, "bot_name");
  c.bot_token = env(kTokenVariable);
  return c;
}

// An empty value deletes the row, which brings the default back: clearing smtp_port means 587
// again.
void set_backend_setting(store::Conn& conn, const std::string& key, const std::string& value) {
  if (value.empty()) conn.exec("DELETE FROM backend_settings WHERE key = ?", {key});
  else
    conn.exec("INSERT INTO backend_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
              {key, value});
}

bool valid_address(const std::string& a) {
  auto at = a.find('@');
  // Needs exactly one @ with something on both sides: "@b", "a@" and "a@b@c" all fail.
  if (at == std::string::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos) return false;
  for (char ch : a)
    if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '<' || ch == '>' || ch == ',' || ch == '\t') return false;
  return a.size() <= 254;
}

// The address is checked before the outbox is considered, so a trial run rejects the same
// addresses as real sending.
Sent send_email(const ChannelConfig& c, const std::string& to, const std::string& subject, const std::string& body) {
  if (!valid_address(to)) return {false, "That is not an e-mail address: " + one_line(to)};
  if (!c.outbox.empty()) return to_outbox(c, to, subject, body);
  if (c.smtp_host.empty()) return {false, "E-mail is not configured on this server."};
  Curl h = make_curl();
  if (!h) return {false, "Could not start a request"};
  Upload upload{message_text(c, to, subject, body)};
  // Port 465 speaks TLS from the first byte (smtps); on other ports the connection starts plain
  // and may be upgraded below.
  std::string url = (c.smtp_port == 465 ? "smtps://" : "smtp://") + c.smtp_host + ":" + std::to_string(c.smtp_port);
  std::string from = c.mail_from;
  // The envelope sender takes only the bracketed part: "Velmora <x>" gives "<x>", and a bare "x"
  // is wrapped to the same form. The display name stays in the From header.
  if (auto lt = from.find('<'); lt != std::string::npos) from = from.substr(lt, from.find('>', lt) - lt + 1);
  else from = "<" + from + ">";
  Slist rcpt(curl_slist_append(nullptr, ("<" + to + ">").c_str()), &curl_slist_free_all);
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // CURLUSESSL_ALL makes the transfer fail when the server offers no TLS, rather than sending
  // login and message in the clear.
  if (c.starttls && c.smtp_port != 465) curl_easy_setopt(h.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!c.smtp_user.empty()) {
    curl_easy_setopt(h.get(), CURLOPT_USERNAME, c.smtp_user.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PASSWORD, c.smtp_password.c_str());
  }
  curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(h.get(), CURLOPT_READDATA, &upload);
  // Upload mode is what makes curl send a message; without it, it would only issue a command such
  // as VRFY.
  curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
  limits(h.get());
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) return {false, std::string("The mail server did not take the message: ") + curl_easy_strerror(rc)};
  return {true, {}};
}

Sent send_telegram(const ChannelConfig& c, const std::string& chat_id, const std::string& text) {
  if (chat_id.empty()) return {false, "No Telegram chat is linked."};
  // The made-up recipient only labels the file. It goes straight to to_outbox, so valid_address is
  // not applied to it.
  if (!c.outbox.empty()) return to_outbox(c, "telegram-chat-" + chat_id + "@outbox.velmora.local", "Telegram message", text);
  if (!c.telegram_ready()) return {false, "Telegram bot is not configured on this server."};
  std::string error;
  // The result is of no interest; `error` alone tells whether the message was accepted.
  bot_call(c, "sendMessage", {{"chat_id", chat_id}, {"text", text}, {"disable_web_page_preview", true}}, error);
  return error.empty() ? Sent{true, {}} : Sent{false, error};
}

// Collects each chat once, in the order of first appearance, so the title comes from the earliest
// update that names it. An entry without a usable chat id is skipped.
Chats find_chats(const ChannelConfig& c, bool relink) {
  Chats out;
  if (!c.outbox.empty()) return out.ok = true, out;  // the outbox has no chats to offer
  if (!c.telegram_ready()) return out.error = "Telegram bot is not configured on this server.", out;
  std::string error;
  if (relink) {
    bot_call(c, "deleteWebhook", json::object(), error);
    if (!error.empty()) return out.error = error, out;
  }
  // No offset is passed, so reading confirms nothing and a later call can be given the same
  // updates again.
  json updates = bot_call(c, "getUpdates", {{"limit", 100}}, error);
  if (!error.empty()) return out.error = error, out;
  std::vector<std::string> seen;
  for (const auto& u : updates.is_array() ? updates : json::array()) {
    for (const char* k : {"message", "edited_message", "channel_post", "my_chat_member"}) {
      if (!u.is_object() || !u.contains(k) || !u[k].is_object() || !u[k].contains("chat")) continue;
      const json& chat = u[k]["chat"];
      if (!chat.is_object() || !chat.contains("id") || !(chat["id"].is_number() || chat["id"].is_string())) continue;
      // The text form serves only to spot duplicates: 42 and "42" count as one chat. The entry
      // below keeps the id in its original JSON type.
      std::string id = chat["id"].is_string() ? chat["id"].get<std::string>() : chat["id"].dump();
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      std::string title = chat.value("title", "");
      // Without a title the name is used. "Ann" with no last name gives "Ann " and loses the space
      // below; no name at all ends up empty.
      if (title.empty()) title = (chat.value("first_name", "") + " " + chat.value("last_name", ""));
      while (!title.empty() && title.back() == ' ') title.pop_back();
      json entry = {{"id", chat["id"]}, {"title", title}};
      if (chat.contains("username") && chat["username"].is_string()) entry["username"] = chat["username"];
      out.chats.push_back(entry);
    }
  }
  out.ok = true;
  return out;
}

}  // namespace velmora::notifications
