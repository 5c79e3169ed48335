#pragma once
#include <string>

namespace velmora::auth {
/// `bytes` random bytes from OpenSSL's generator as lower-case hex.
std::string random_hex(std::size_t bytes);
/// An id in the form the Appwrite SDK's ID.unique() makes: 20 lower-case hex digits,
/// a time stamp first, so ids sort roughly by creation.
std::string unique_id();
}  // namespace velmora::auth
