#pragma once
// Parsing and normalising the absolute addresses the page hands to the host, and matching
// them against "scheme://host[:port]/glob" patterns. Everything that may open a connection
// goes through here first, so the address that is checked is the address that is used.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::services {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case, as given (a final dot stays); IPv6 literals keep their brackets
  int port = 0;        // always set: the scheme's default when none was given
  std::string path;    // starts with "/"
  std::string query;   // without "?", may be empty
  bool has_query = false;

  /// scheme://host[:port]path[?query]; the default port is left out, the fragment dropped.
  std::string str() const;
  std::string origin() const;
};

/// Longest address the host takes: far beyond any real one, and well under what servers accept.
inline constexpr std::size_t kMaxUrlBytes = 8 * 1024;

/// Parses an absolute http(s) address strictly. Refused: other schemes, user-info, empty or
/// malformed hosts, bad ports, whitespace, control characters and backslashes anywhere.
/// Percent-encoded host characters are decoded before the host is checked.
Result<Url> parse_url(std::string_view text);

/// Resolves a redirect target (absolute, "//host/...", "/path", "?query" or a relative path)
/// against the address it came from.
Result<Url> resolve_url(const Url& base, std::string_view reference);

/// The HTTP forwarding allow-list: patterns "https://host[:port]/**", where "**" matches any
/// rest and "*" any run of characters other than "/".
class AllowList {
 public:
  explicit AllowList(const std::vector<std::string>& patterns);
  bool allows(const Url& url) const;
  /// Parses, normalises and checks in one step.
  Result<Url> check(std::string_view text) const;
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    std::string scheme, host;
    int port;
    std::string path_glob;
  };
  std::vector<Entry> entries_;
};

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velmora::services
