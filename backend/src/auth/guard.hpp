#pragma once
// Who is calling. The API part accepts only X-Appwrite-JWT; the Appwrite part also accepts the
// session secret, in X-Appwrite-Session or in the SDK's X-Fallback-Cookies header.
#include <httplib.h>

#include <optional>
#include <string>

#include "app/app.hpp"

namespace velmora::auth {

struct Principal {
  std::string user_id;
  std::string session_id;
};

/// The caller of an /api path, or HttpError 401 ({error, code: "UNAUTHORIZED"}). Checks the
/// token's algorithm, signature and expiry, and that its session still exists.
Principal require_jwt(const httplib::Request& req, App& app);

/// The caller of a /v1 path, if any credential is valid.
std::optional<Principal> session_principal(const httplib::Request& req, App& app);
/// The caller by the session secret alone (a JWT does not count), if it is valid.
std::optional<Principal> secret_principal(const httplib::Request& req, App& app);
/// session_principal (or with secret_only, secret_principal), or Appwrite's 401 for guests.
Principal require_session(const httplib::Request& req, App& app, bool secret_only = false);

/// The name of the session cookie the SDK keeps in its fallback storage.
std::string session_cookie_name(const Config& config);
/// SHA-256 of a session secret, hex; only the hash is stored.
std::string hash_secret(const std::string& secret);

}  // namespace velmora::auth
