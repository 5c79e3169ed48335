/*
 * Makes random hex text, and ids that join the clock with random digits.
 */
#include "auth/random.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace velmora::auth {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // Failure throws, so a buffer still full of zeros is never returned as random.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : buf) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string unique_id() {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  char stamp[32];
  // Eight hex digits of seconds, then five of microseconds; the largest, 999999, is f423f and
  // fits. Fixed widths let ids sort by time as text.
  std::snprintf(stamp, sizeof stamp, "%08llx%05llx", static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000));
  // Seven of the eight random digits bring the id to 20 characters.
  return std::string(stamp) + random_hex(4).substr(0, 7);
}

}  // namespace velmora::auth
