/*
 * Signs and checks tokens made of three base64url parts joined by dots. The signature covers the
 * encoded header and payload text exactly as sent, so checking never depends on writing the JSON
 * again. verify_jwt() goes from header to signature to payload, and parses the claims only after
 * the signature matches. `claims` is set on success alone; before that, `error` stays Malformed
 * unless a step sets a more exact reason.
 */
#include "auth/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include "http/json.hpp"

#include <nlohmann/json.hpp>

namespace velmora::auth {

namespace {

// The position of a character is its 6-bit value, so the order must agree with the ranges in
// base64url_decode().
const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns the 32 raw bytes, not hex; they may contain zero bytes, hence the explicit length.
std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string base64url_encode(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  // Three bytes become four characters: "Man" gives "TWFu". Writing the test as i + 2 avoids
  // subtracting from an unsigned size, which would wrap for short input.
  while (i + 2 < bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  // One byte left gives two characters and two give three, without "=" padding: "M" becomes "TQ".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return std::nullopt;
    // Old bits shifted out at the top were already written as bytes; only the lowest `bits` bits
    // still count.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    // "TQ" brings 12 bits: one byte, 77 or "M", is written and the 4 bits left are filler.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone trailing character is not valid base64
  return out;
}

std::string sign_jwt(const JwtClaims& claims, const std::string& secret) {
  std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  nlohmann::json payload = {{"userId", claims.user_id}, {"sessionId", claims.session_id}, {"exp", claims.exp}};
  std::string signing_input = header + "." + base64url_encode(payload.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

JwtResult verify_jwt(const std::string& token, const std::string& secret, std::int64_t now) {
  JwtResult result;
  auto first = token.find('.');
  // The npos test is needed because npos + 1 wraps to 0, which would restart the search at the
  // beginning.
  auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
  // Exactly two dots are accepted.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return result;

  auto header_text = base64url_decode(token.substr(0, first));
  if (!header_text) return result;
  auto header = http::parse_limited(*header_text);
  if (!header.is_object()) return result;
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") {
    result.error = JwtError::Algorithm;
    return result;
  }

  // The same header.payload text that sign_jwt() signs, dot included.
  std::string expected = hmac_sha256(secret, token.substr(0, second));
  auto given = base64url_decode(token.substr(second + 1));
  // The sizes are compared first because CRYPTO_memcmp reads the full length from both buffers.
  // Its time does not depend on where they differ, unlike a plain string comparison.
  if (!given || given->size() != expected.size() || CRYPTO_memcmp(given->data(), expected.data(), expected.size()) != 0) {
    result.error = JwtError::Signature;
    return result;
  }

  auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload_text) return result;
  auto payload = http::parse_limited(*payload_text);
  // Types are checked before the conversions below, which would throw on a mismatch; a signed
  // token with wrong fields is reported as Malformed instead.
  if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number_integer() || !payload.contains("userId") ||
      !payload["userId"].is_string() || !payload.contains("sessionId") || !payload["sessionId"].is_string())
    return result;
  JwtClaims claims{payload["userId"], payload["sessionId"], payload["exp"].get<std::int64_t>()};
  if (now >= claims.exp) {
    result.error = JwtError::Expired;
    return result;
  }
  result.claims = std::move(claims);
  return result;
}

}  // namespace velmora::auth
