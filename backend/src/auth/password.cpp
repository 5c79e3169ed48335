/*
 * Hashes and checks passwords with a derivation that is slow on purpose. The stored text carries
 * its own salt and iteration count, and verify_password() repeats the derivation with those, not
 * with the current constant.
 */
#include "auth/password.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "auth/random.hpp"

namespace velmora::auth {

namespace {

// Applies to new hashes only; raising it leaves existing ones valid.
constexpr int kIterations = 100000;

// The salt goes in as its hex text, not decoded to bytes. Hashing and verifying must both keep to
// that.
std::string derive_hex(const std::string& password, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error("PBKDF2 failed");
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : out) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

}  // namespace

std::string hash_password(const std::string& password) {
  std::string salt = random_hex(16);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + salt + "$" + derive_hex(password, salt, kIterations);
}

bool verify_password(const std::string& password, const std::string& stored) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = stored.find('$', start);
    // For the last part pos is npos, and substr cuts the oversized length at the end of the text.
    parts.push_back(stored.substr(start, pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  // A stored value in another form means no match, not an exception.
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  int iterations = 0;
  try {
    iterations = std::stoi(parts[1]);
  } catch (...) {
    return false;
  }
  if (iterations < 1) return false;
  std::string actual = derive_hex(password, parts[2], iterations);
  return actual.size() == parts[3].size() && CRYPTO_memcmp(actual.data(), parts[3].data(), actual.size()) == 0;
}

}  // namespace velmora::auth
