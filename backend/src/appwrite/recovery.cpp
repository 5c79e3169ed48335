// Appwrite's password recovery: POST /v1/account/recovery mails a link with a secret to the
// address, PUT /v1/account/recovery sets the new password with it. The first answers the same
// whether or not the address has an account, and mails in the background, so neither its body
// nor its time tells which addresses are known.
#include <httplib.h>

#include <iostream>
#include <thread>

#include "accounts/accounts.hpp"
#include "accounts/recovery.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "notifications/channels.hpp"

namespace velmora::appwrite {

namespace {

using http::json;

// The link goes only back into the app: a page elsewhere would receive the secret.
void require_app_url(const App& app, const std::string& url) {
  bool control = false;
  for (unsigned char c : url) control = control || c < 0x21 || c == 0x7f;
  if (!control && url.size() <= 2000) {
    for (const auto& origin : app.config.allow_origins) {
      if (url.rfind(origin, 0) != 0) continue;
      if (url.size() == origin.size() || std::string("/?#").find(url[origin.size()]) != std::string::npos) return;
    }
  }
  throw http::HttpError(400, "Invalid `url` param: URL host must be one of the app's addresses", "general_argument_invalid");
}

json token_json(const std::string& id, std::int64_t expires_at) {
  return {{"$id", id},
          {"$createdAt", http::iso_time()},
          // Left empty whether or not a mail went out: the secret and its owner are in the mail only.
          {"userId", ""},
          {"secret", ""},
          {"expire", http::iso_time(std::chrono::system_clock::time_point(std::chrono::seconds(expires_at)))},
          {"phrase", ""}};
}

std::string mail_body(const std::string& name, const std::string& link) {
  std::string text = "Hello" + (name.empty() ? std::string() : " " + name) + ",\n\n";
  text += "Someone asked to reset the password of your Velmora Agent account. To choose a new one, open this link:\n\n";
  text += link + "\n\n";
  text += "The link works once, within the hour. If you did not ask for this, ignore this mail: your password stays as it is.\n";
  return text;
}

}  // namespace

void mount_recovery(httplib::Server& server, App& app) {
  server.Post("/v1/account/recovery", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    auto email = http::require_string(body, "email");
    auto url = http::require_string(body, "url");
    if (!accounts::plausible_email(email)) throw http::bad_request("Invalid `email` param: Value must be a valid email address");
    require_app_url(app, url);
    auto conn = app.db.lease();
    auto channels = notifications::read_config(*conn);
    if (!channels.email_ready())
      throw http::HttpError(503, "SMTP is disabled on this server: no mail can be sent.", "general_smtp_disabled");
    const auto now = http::unix_now();
    auto user = accounts::find_user_by_email(*conn, email);
    if (!user) {
      http::send_json(res, token_json(auth::unique_id(), now + accounts::kRecoverySeconds), 201);
      return;
    }
    auto token = accounts::create_recovery(*conn, user->id, now);
    auto text = mail_body(user->name, accounts::recovery_link(url, token));
    // The thread holds copies only, so it may outlive the request and the server.
    std::thread([channels, to = user->email, text] {
      auto sent = notifications::send_email(channels, to, "Reset your Velmora Agent password", text);
      if (!sent.ok) std::cerr << "velmora-backend: the recovery mail could not be sent: " << sent.error << "\n";
    }).detach();
    http::send_json(res, token_json(token.id, token.expires_at), 201);
  });

  server.Put("/v1/account/recovery", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    auto user_id = http::require_string(body, "userId");
    auto secret = http::require_string(body, "secret");
    auto password = http::require_string(body, "password");
    // Recovering from a signed-in window keeps that window signed in; every other session ends.
    std::string keep;
    if (auto principal = auth::secret_principal(req, app); principal && principal->user_id == user_id)
      keep = principal->session_id;
    auto conn = app.db.lease();
    const auto now = http::unix_now();
    if (accounts::redeem_recovery(*conn, user_id, secret, password, keep, now) != accounts::RecoveryResult::ok)
      throw http::HttpError(401, "Invalid token passed in the request.", "user_invalid_token");
    http::send_json(res, token_json(auth::unique_id(), now));
  });
}

}  // namespace velmora::appwrite
