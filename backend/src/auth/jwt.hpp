#pragma once
// HS256 tokens for the Velmora API. Verification pins the algorithm: a token whose header says
// anything but HS256 (including "none") is refused before the signature is looked at.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::auth {

struct JwtClaims {
  std::string user_id;
  std::string session_id;
  std::int64_t exp = 0;  // Unix seconds
};

std::string sign_jwt(const JwtClaims& claims, const std::string& secret);

enum class JwtError { Malformed, Algorithm, Signature, Expired };

struct JwtResult {
  std::optional<JwtClaims> claims;
  JwtError error = JwtError::Malformed;
};

/// Checks form, algorithm, signature and expiry (a token is dead from its `exp` second on).
JwtResult verify_jwt(const std::string& token, const std::string& secret, std::int64_t now);

std::string base64url_encode(const std::string& bytes);
std::optional<std::string> base64url_decode(const std::string& text);

}  // namespace velmora::auth
