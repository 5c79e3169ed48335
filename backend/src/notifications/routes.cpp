// GET /api/notifications, GET /api/notifications/telegram/chats, POST /api/notifications/test,
// /telegram/relink and /digest. The channels' readiness is the server's; the preferences are
// the caller's own, within their organisation.
#include <httplib.h>

#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "insights/organisation.hpp"
#include "notifications/channels.hpp"
#include "notifications/digest.hpp"

namespace velmora::api {

namespace {

using http::json;
using namespace velmora::notifications;

// `error` is present only when `ok` is false, while `chats` is there in both cases.
json chats_json(const Chats& c) {
  json out = {{"ok", c.ok}, {"chats", c.chats}};
  if (!c.ok) out["error"] = c.error;
  return out;
}

}  // namespace

// The handlers keep a reference to `app`, so it must outlive the server. Each one calls
// require_jwt before it touches the body or the database.
void mount_notifications(httplib::Server& server, App& app) {
  server.Get("/api/notifications", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto conn = app.db.lease();
    std::string org = insights::organisation_for(*conn, who.user_id, req.get_param_value("organisationId"));
    auto config = read_config(*conn);
    json prefs = stored_preferences(*conn, who.user_id, org);
    // Only readiness flags and the bot's name go to the client; hosts, user names and secrets stay
    // in `config`.
    json channels = {{"email", config.email_ready()}, {"telegram", config.telegram_ready()}};
    if (config.telegram_ready() && !config.bot_name.empty()) channels["telegramBot"] = config.bot_name;
    // A user with nothing stored gets an empty object, so the client need not handle null.
    http::send_json(res, {{"preferences", prefs.is_null() ? json::object() : prefs}, {"channels", channels}});
  });

  server.Post("/api/notifications/test", [&app](const httplib::Request& req, httplib::Response& res) {
    auth::require_jwt(req, app);
    auto body = http::body_object(req);
    std::string channel = http::optional_string(body, "channel");
    if (channel != "email" && channel != "telegram")
      throw http::bad_request("channel must be email or telegram", "general_argument_invalid", "INVALID_CHANNEL");
    // The screen's own choices, saved or not: the test goes where the user is looking.
    Preferences p = normalise(body.contains("overrides") ? body["overrides"] : json());
    // Declared outside the block so that the lease ends before the send: the transfer may take up
    // to 15 seconds and should not occupy a database connection meanwhile.
    ChannelConfig config;
    {
      auto conn = app.db.lease();
      config = read_config(*conn);
    }
    const std::string text = "This is a test notification from Velmora. New insights from your workspace will arrive here.";
    Sent sent;
    // The enabled switches are not consulted, so a channel can be tried before it is turned on;
    // only its target must be filled in.
    if (channel == "email") {
      if (!config.email_ready()) sent = {false, "E-mail is not configured on this server."};
      else if (p.address.empty()) sent = {false, "Enter an e-mail address first."};
      else sent = send_email(config, p.address, "Velmora test notification", text);
    } else {
      if (!config.telegram_ready()) sent = {false, "Telegram bot is not configured on this server."};
      else if (p.chat_id.empty()) sent = {false, "Link a Telegram chat first."};
      else sent = send_telegram(config, p.chat_id, text);
    }
    // A failed delivery is an ordinary answer with ok false and a reason, not an HTTP error; only
    // an unknown channel is thrown as a bad request.
    json out = {{"ok", sent.ok}};
    if (!sent.ok) out["error"] = sent.error;
    http::send_json(res, out);
  });

  server.Get("/api/notifications/telegram/chats", [&app](const httplib::Request& req, httplib::Response& res) {
    auth::require_jwt(req, app);
    ChannelConfig config;
    {
      auto conn = app.db.lease();
      config = read_config(*conn);
    }
    // With an outbox configured this answers ok with an empty list, since there is no bot to ask.
    http::send_json(res, chats_json(find_chats(config, false)));
  });

  // A separate POST because it changes the bot: the webhook is removed before the chats are read,
  // and the integration that used it stops receiving updates. Two requests can run here, so the
  // wait may reach 30 seconds.
  server.Post("/api/notifications/telegram/relink", [&app](const httplib::Request& req, httplib::Response& res) {
    auth::require_jwt(req, app);
    http::body_object(req);
    ChannelConfig config;
    {
      auto conn = app.db.lease();
      config = read_config(*conn);
    }
    http::send_json(res, chats_json(find_chats(config, true)));
  });

  server.Post("/api/notifications/digest", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    // This lease lasts through the sending, unlike in the other sending route, because send_digest
    // queries before each message and records after it.
    auto conn = app.db.lease();
    std::string org = insights::organisation_for(*conn, who.user_id, http::optional_string(body, "organisationId"));
    // Answered as a normal result with nothing sent, in the same shape as below, so the client can
    // show the reason like any other channel error.
    if (org.empty()) return http::send_json(res, {{"sent", 0}, {"errors", json::array({"No workspace to send insights from."})}});
    auto result = send_digest(*conn, read_config(*conn), who.user_id, org);
    // Both fields can be filled at once: with e-mail delivered and Telegram refused, `sent` is 1
    // and `errors` has one entry.
    http::send_json(res, {{"sent", result.sent}, {"errors", result.errors}});
  });
}

}  // namespace velmora::api
