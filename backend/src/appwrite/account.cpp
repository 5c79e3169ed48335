// The Appwrite account paths the interface calls: create, get, e-mail/password sessions,
// JWTs and the name. The session secret goes back in X-Fallback-Cookies, where the web SDK
// picks it up and keeps it (localStorage "cookieFallback").
#include <httplib.h>

#include "accounts/accounts.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"

namespace velmora::appwrite {

namespace {

using http::json;

// Builds the user in Appwrite's shape. Fields with no counterpart in accounts::User get fixed
// values, so the client still finds the keys it expects.
json user_json(const accounts::User& u) {
  return {{"$id", u.id},
          {"$createdAt", u.created_at},
          {"$updatedAt", u.updated_at},
          {"name", u.name},
          {"registration", u.created_at},
          {"status", true},
          {"labels", json::array()},
          {"passwordUpdate", u.created_at},
          {"email", u.email},
          {"phone", ""},
          {"emailVerification", false},
          {"phoneVerification", false},
          {"mfa", false},
          {"prefs", json::object()},
          {"targets", json::array()},
          {"accessedAt", u.updated_at}};
}

std::string expiry_iso(std::int64_t unix_seconds) {
  return http::iso_time(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
}

// Used only for a login that has just succeeded, which is why current is fixed to true and
// $updatedAt repeats the creation time. Using it to list sessions would need current worked out
// for each one.
json session_json(const accounts::Session& s, const accounts::User& u) {
  return {{"$id", s.id},
          {"$createdAt", s.created_at},
          {"$updatedAt", s.created_at},
          {"userId", s.user_id},
          {"expire", expiry_iso(s.expires_at)},
          {"provider", "email"},
          {"providerUid", u.email},
          {"providerAccessToken", ""},
          {"providerAccessTokenExpiry", ""},
          {"providerRefreshToken", ""},
          {"ip", "127.0.0.1"},
          {"osCode", ""},
          {"osName", ""},
          {"osVersion", ""},
          {"clientType", ""},
          {"clientCode", ""},
          {"clientName", ""},
          {"clientVersion", ""},
          {"clientEngine", ""},
          {"clientEngineVersion", ""},
          {"deviceName", ""},
          {"deviceBrand", ""},
          {"deviceModel", ""},
          {"countryCode", "--"},
          {"countryName", "Unknown"},
          {"current", true},
          {"factors", json::array({"password"})},
          // The secret travels only in X-Fallback-Cookies, as Appwrite does for client SDKs.
          {"secret", ""},
          {"mfaUpdatedAt", ""}};
}

// Goes from the request's session to the stored user. If the session names a user that is not
// found, the answer is a 401 worded as for a guest, not a 404, so the client treats it as being
// logged out.
accounts::User current_user(const httplib::Request& req, App& app) {
  auto principal = auth::require_session(req, app);
  auto conn = app.db.lease();
  auto user = accounts::find_user(*conn, principal.user_id);
  if (!user) throw http::HttpError(401, "User (role: guests) missing scopes ([\"account\"])", "general_unauthorized_scope");
  return *user;
}

}  // namespace

void mount_account(httplib::Server& server, App& app) {
  // Open to anyone (no project check): what a monitor or a load test asks to see the server up.
  server.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
    http::send_json(res, {{"name", "http"}, {"status", "pass"}, {"ping", 0}});
  });

  server.Post("/v1/account", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    // Without a userId the text "unique()" is passed on, Appwrite's way of asking the server to
    // choose the id. The required fields are read before a connection is leased.
    accounts::NewUser input{http::optional_string(body, "userId", "unique()"), http::require_string(body, "email"),
                            http::require_string(body, "password"), http::optional_string(body, "name")};
    auto conn = app.db.lease();
    auto created = accounts::create_account(*conn, app.config, input);
    http::send_json(res, user_json(created.user), 201);
  });

  server.Get("/v1/account", [&app](const httplib::Request& req, httplib::Response& res) {
    http::send_json(res, user_json(current_user(req, app)));
  });

  server.Post("/v1/account/sessions/email", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    auto email = http::require_string(body, "email"), password = http::require_string(body, "password");
    auto conn = app.db.lease();
    auto user = accounts::check_credentials(*conn, email, password);
    // An empty result carries no reason, so the client gets the same 401 whatever made the check
    // fail.
    if (!user)
      throw http::HttpError(401, "Invalid credentials. Please check the email and password.", "user_invalid_credentials");
    auto session = accounts::create_session(*conn, user->id);
    // A JSON object from cookie name to secret. It has to go out with this response, because
    // session_json leaves its secret field empty and the client gets the value nowhere else.
    json cookies = {{auth::session_cookie_name(app.config), session.secret}};
    res.set_header("X-Fallback-Cookies", cookies.dump());
    http::send_json(res, session_json(session, *user), 201);
  });

  server.Delete(R"(/v1/account/sessions/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    auto principal = auth::require_session(req, app);
    std::string id = req.matches[1];
    // The word "current" is swapped for the real id first, so the deletion and the comparison
    // below both work on an id, and naming one's own session by its id has the same effect.
    if (id == "current") id = principal.session_id;
    auto conn = app.db.lease();
    if (!accounts::delete_session(*conn, principal.user_id, id))
      throw http::not_found("Session with the requested ID could not be found.", "user_session_not_found");
    // The empty list replaces the secret the web SDK keeps. It is sent only when the caller's own
    // session was deleted; ending a session on another device must leave this client logged in.
    if (id == principal.session_id) res.set_header("X-Fallback-Cookies", "[]");
    res.status = 204;
  });

  server.Post("/v1/account/jwts", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    auto principal = auth::require_session(req, app);
    // Fifteen minutes, 900 seconds, applies when duration is missing, null or 0. A whole number
    // from 1 to 3600 is taken as given, while 3601, -1, 60.5 or the text "60" gives a 400.
    std::int64_t duration = 15 * 60;
    if (auto it = body.find("duration"); it != body.end() && !it->is_null()) {
      if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 3600)
        throw http::bad_request("Invalid `duration` param: Value must be a valid range between 0 and 3,600");
      if (it->get<std::int64_t>() > 0) duration = it->get<std::int64_t>();
    }
    http::send_json(res, {{"jwt", accounts::issue_jwt(app, principal.user_id, principal.session_id, duration)}}, 201);
  });

  server.Patch("/v1/account/name", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    auto name = http::require_string(body, "name");
    if (name.size() > 128) throw http::bad_request("Invalid `name` param: Value must be a valid string and at most 128 chars");
    // current_user leases a connection of its own and lets it go on return. Leasing the one below
    // before this call would make the request hold two at once.
    auto user = current_user(req, app);
    auto conn = app.db.lease();
    accounts::rename_user(*conn, user.id, name);
    // Read again because user still holds the name from before the change.
    http::send_json(res, user_json(*accounts::find_user(*conn, user.id)));
  });
}

}  // namespace velmora::appwrite
