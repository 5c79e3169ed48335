#pragma once
// Password hashes: PBKDF2-HMAC-SHA256 with a random per-user salt, stored as
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" so the cost can rise later.
#include <string>

namespace velmora::auth {
std::string hash_password(const std::string& password);
bool verify_password(const std::string& password, const std::string& stored);
}  // namespace velmora::auth
