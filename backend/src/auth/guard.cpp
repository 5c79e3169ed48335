/*
 * Turns the credentials of a request into a user and session id, and every accepted route goes
 * through the sessions table. A JWT names its session, which must still be there; a secret is
 * hashed and looked up by that hash. Deleting a session row therefore ends both kinds of access.
 * The first header that is not empty decides: when it fails, later ones are not tried.
 */
#include "auth/guard.hpp"

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "auth/jwt.hpp"
#include "http/json.hpp"

namespace velmora::auth {

namespace {

// Both ids must belong to the same row. A session with expires_at 1000 is already dead at second
// 1000.
bool session_alive(App& app, const std::string& session_id, const std::string& user_id) {
  auto conn = app.db.lease();
  return conn
      ->one("SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND expires_at > ?", {session_id, user_id, http::unix_now()})
      .has_value();
}

std::optional<Principal> from_jwt(const std::string& token, App& app) {
  auto result = verify_jwt(token, app.jwt_secret, http::unix_now());
  // The claims are tested first, since session_alive() can only be given ids from a verified
  // token.
  if (!result.claims || !session_alive(app, result.claims->session_id, result.claims->user_id)) return std::nullopt;
  return Principal{result.claims->user_id, result.claims->session_id};
}

std::optional<Principal> from_secret(const std::string& secret, App& app) {
  if (secret.empty()) return std::nullopt;
  auto conn = app.db.lease();
  auto row = conn->one("SELECT id, user_id FROM sessions WHERE secret_hash = ? AND expires_at > ?",
                       {hash_secret(secret), http::unix_now()});
  if (!row) return std::nullopt;
  // The row has the session id first, Principal the user id first, hence the swapped indexes.
  return Principal{row->text(1), row->text(0)};
}

}  // namespace

// Gives 64 lower-case hex digits, two per byte: 0xa7 becomes "a7". from_secret() finds sessions by
// equality, so the same secret must always give the same text; a change here would leave stored
// hashes unmatched.
std::string hash_secret(const std::string& secret) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : digest) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// For project "demo" this is a_session_demo, the key looked up in the fallback cookies.
std::string session_cookie_name(const Config& config) { return "a_session_" + config.project_id; }

Principal require_jwt(const httplib::Request& req, App& app) {
  auto token = req.get_header_value("X-Appwrite-JWT");
  if (token.empty()) throw http::HttpError(401, "Unauthorized: missing token", "user_jwt_invalid", "UNAUTHORIZED");
  auto principal = from_jwt(token, app);
  if (!principal) throw http::HttpError(401, "Unauthorized: invalid or expired token", "user_jwt_invalid", "UNAUTHORIZED");
  return *principal;
}

std::optional<Principal> session_principal(const httplib::Request& req, App& app) {
  // An invalid JWT ends here with nullopt, even if a valid session secret came along.
  if (auto token = req.get_header_value("X-Appwrite-JWT"); !token.empty()) return from_jwt(token, app);
  return secret_principal(req, app);
}

std::optional<Principal> secret_principal(const httplib::Request& req, App& app) {
  if (auto secret = req.get_header_value("X-Appwrite-Session"); !secret.empty()) return from_secret(secret, app);
  if (auto fallback = req.get_header_value("X-Fallback-Cookies"); !fallback.empty()) {
    // The header holds a JSON object from cookie name to secret. Other JSON, or an object without
    // our cookie, counts as no credential.
    auto cookies = http::parse_limited(fallback);
    if (cookies.is_object()) {
      auto it = cookies.find(session_cookie_name(app.config));
      if (it != cookies.end() && it->is_string()) return from_secret(it->get<std::string>(), app);
    }
  }
  return std::nullopt;
}

// With secret_only a valid JWT alone still ends in the 401.
Principal require_session(const httplib::Request& req, App& app, bool secret_only) {
  auto principal = secret_only ? secret_principal(req, app) : session_principal(req, app);
  if (!principal)
    throw http::HttpError(401, "User (role: guests) missing scopes ([\"account\"])", "general_unauthorized_scope",
                          "UNAUTHORIZED");
  return *principal;
}

}  // namespace velmora::auth
