#pragma once
// Readers for the query parameters that several route groups take alike.
#include <algorithm>
#include <string>

#include "http/errors.hpp"

namespace velmora::http {

/// A list's `limit`: `fallback` when absent, capped at `max`; anything but a positive whole number is a 400.
inline int parse_limit(const std::string& text, int fallback, int max) {
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    long n = std::stol(text, &used);
    if (used == text.size() && n > 0) return static_cast<int>(std::min<long>(n, max));
  } catch (...) {
  }
  throw bad_request("limit must be a positive whole number", "general_argument_invalid", "INVALID_LIMIT");
}

}  // namespace velmora::http
