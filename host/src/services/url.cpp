/*
 * Parses absolute http and https addresses into a normalised Url, resolves references against a
 * base and decides whether an address is on an allow-list. Parsing lowercases the scheme and host
 * and fills in the default port, so that AllowList can compare these fields exactly. The patterns
 * of the list pass through the same parse_url as the addresses, which gives both sides the same
 * form. AllowList::check parses, matches and returns the parsed Url, so a caller can go on with
 * the very value that was checked. What cannot be read plainly is refused with a reason.
 */
#include "services/url.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::services {
namespace {

Error refused(std::string why) { return Error{ErrorCode::refused, std::move(why)}; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Any scheme but https gets 80, which is enough because parse_url lets only http and https
// through.
int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Host names are compared as text, so anything that a resolver might read differently from
// how it reads here (odd characters, empty labels) is refused rather than interpreted.
Result<std::string> normalise_host(std::string_view raw) {
  // Percent-escapes are decoded before lowercasing and checking, so "%41bc" becomes "Abc" and then
  // "abc", and an escaped character must pass the same test as a plain one.
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      // Both hex digits must lie inside the text: in "a%4" the % is at 1 and 1 + 2 reaches the
      // size 3, so it is refused.
      if (i + 2 >= raw.size() || hex_value(raw[i + 1]) < 0 || hex_value(raw[i + 2]) < 0)
        return refused("malformed percent-encoding in host");
      decoded.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      decoded.push_back(raw[i]);
    }
  }
  std::string host = to_lower(decoded);
  if (host.empty()) return refused("empty host");
  if (host.size() > 254) return refused("host name too long");
  // A fully qualified name keeps its final dot: "localhost." is another name than "localhost"
  // to the allow-list, which compares host names exactly.
  const std::size_t labels_end = host.back() == '.' ? host.size() - 1 : host.size();
  std::size_t label = 0;
  // Running up to and including labels_end closes the last label as a dot would. In "a..b" the
  // second dot finds a label of length 0 and the name is refused; in "localhost." the final dot
  // lies at labels_end and ends the nine-letter label.
  for (std::size_t i = 0; i <= labels_end; ++i) {
    if (i == labels_end || host[i] == '.') {
      if (label == 0 || label > 63) return refused("malformed host name");
      label = 0;
      continue;
    }
    char c = host[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return refused("invalid character in host");
    ++label;
  }
  return host;
}

Result<std::string> normalise_ipv6(std::string_view raw) {
  // raw includes the brackets
  if (raw.size() < 4 || raw.back() != ']') return refused("malformed IPv6 address");
  std::string host = to_lower(raw);
  // The bounds skip the two brackets. This checks the character set only, not whether the groups
  // form a valid address.
  for (std::size_t i = 1; i + 1 < host.size(); ++i) {
    char c = host[i];
    bool ok = std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    if (!ok) return refused("malformed IPv6 address");
  }
  return host;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  // The input must start with '/', since each round skips the character at i. "/a/b/../c" pushes a
  // and b, pops b at "..", pushes c and gives "/a/c". A ".." with nothing left to pop is ignored,
  // so the path cannot climb above the root.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Records whether the last segment was "." or "..", as these name a folder and the result must
  // then end in a slash: "/a/b/.." gives "/a/".
  bool trailing = false;
  while (i < input.size()) {
    std::size_t j = input.find('/', i + 1);
    std::string_view seg = input.substr(i + 1, (j == std::string_view::npos ? input.size() : j) - i - 1);
    trailing = false;
    if (seg == ".") {
      trailing = true;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(seg);
    }
    if (j == std::string_view::npos) break;
    i = j;
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  if (trailing || result.empty()) result += '/';
  return result;
}

// True only if a colon comes before any character that a scheme cannot hold: "mailto:x" has one,
// while "a/b:c" stops at the slash.
bool has_scheme(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  for (char c : ref) {
    if (c == ':') return true;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

}  // namespace

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port != default_port(scheme)) out.append(":").append(std::to_string(port));
  return out;
}

std::string Url::str() const {
  std::string out = origin() + path;
  if (has_query) out += "?" + query;
  return out;
}

Result<Url> parse_url(std::string_view text) {
  if (text.size() > kMaxUrlBytes) {
    return refused("address too long (" + std::to_string(text.size()) + " bytes, at most " + std::to_string(kMaxUrlBytes) + ")");
  }
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Refuses control characters, spaces, DEL and all non-ASCII bytes, and also the backslash,
    // which some URL parsers treat as a slash.
    if (u <= 0x20 || u >= 0x7f || c == '\\') return refused("invalid character in address");
  }
  auto colon = text.find("://");
  // The colon is included in the part passed on because has_scheme returns true only when it meets
  // one.
  if (colon == std::string_view::npos || !has_scheme(text.substr(0, colon + 1))) return refused("not an absolute address");
  Url url;
  url.scheme = to_lower(text.substr(0, colon));
  if (url.scheme != "https" && url.scheme != "http") return refused("scheme not allowed: " + url.scheme);

  std::string_view rest = text.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return refused("user-info is not allowed in addresses");

  std::string_view host_part = authority;
  std::string_view port_part;
  bool has_port = false;
  // An IPv6 address contains colons itself, so the port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return refused("malformed IPv6 address");
    host_part = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return refused("malformed authority");
      port_part = after.substr(1);
      has_port = true;
    }
    auto host = normalise_ipv6(host_part);
    if (!host) return host.error();
    url.host = host.value();
  } else {
    // Splits at the first colon, so "host:1:2" gives the port text "1:2", which fails the digit
    // check below.
    auto pc = authority.find(':');
    if (pc != std::string_view::npos) {
      host_part = authority.substr(0, pc);
      port_part = authority.substr(pc + 1);
      has_port = true;
    }
    auto host = normalise_host(host_part);
    if (!host) return host.error();
    url.host = host.value();
  }

  url.port = default_port(url.scheme);
  // An empty port, as in "host:", keeps the default.
  if (has_port && !port_part.empty()) {
    const std::string given(port_part);
    if (!std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // "host:8443.evil.example" is not a port that went wrong but an authority that is not
      // host:port at all; saying "invalid port" would hide where it points.
      return refused("malformed authority '" + std::string(authority) + "': '" + given + "' is not a port number");
    }
    // Ports are compared exactly, so "08443" is not taken for 8443.
    if (given.size() > 1 && given[0] == '0') return refused("port '" + given + "' has a leading zero");
    // The length test comes first and short-circuits, so std::stoi sees at most five digits and
    // cannot throw for overflow.
    if (given.size() > 5 || std::stoi(given) < 1 || std::stoi(given) > 65535)
      return refused("port '" + given + "' is out of range");
    url.port = std::stoi(given);
  }

  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  url.path = path.empty() ? "/" : std::string(path);
  auto q = tail.find('?');
  auto hash = tail.find('#');
  // A '?' after '#' belongs to the fragment: "/a#b?c" has no query. The fragment itself is not
  // kept in the Url.
  if (q != std::string_view::npos && (hash == std::string_view::npos || q < hash)) {
    url.has_query = true;
    url.query = std::string(tail.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1));
  }
  return url;
}

Result<Url> resolve_url(const Url& base, std::string_view ref) {
  if (has_scheme(ref)) return parse_url(ref);
  if (ref.starts_with("//")) return parse_url(base.scheme + ":" + std::string(ref));
  std::string_view no_fragment = ref.substr(0, ref.find('#'));
  // An empty reference or a bare fragment points at the base itself, query included.
  if (no_fragment.empty()) return base;
  std::string path, query;
  bool has_query = false;
  auto q = no_fragment.find('?');
  std::string_view ref_path = no_fragment.substr(0, q);
  if (q != std::string_view::npos) {
    has_query = true;
    query = std::string(no_fragment.substr(q + 1));
  }
  // A reference such as "?x=1" keeps the base path and replaces only the query.
  if (ref_path.empty()) {
    path = base.path;
  } else if (ref_path[0] == '/') {
    path = remove_dot_segments(ref_path);
  } else {
    // Keeps the base path up to its last slash: base "/a/b" with "c" gives "/a/" and then "/a/c".
    std::string dir = base.path.substr(0, base.path.rfind('/') + 1);
    path = remove_dot_segments(dir + std::string(ref_path));
  }
  // Parsing the joined text again applies the length and character checks to the result as well.
  return parse_url(base.origin() + path + (has_query ? "?" + query : ""));
}

bool glob_match(std::string_view p, std::string_view t) {
  // Backtracking over the last star is enough here: the patterns are short and fixed.
  if (p.empty()) return t.empty();
  // "**" may take any number of characters, slashes included, and none at all.
  if (p.starts_with("**")) {
    for (std::size_t i = 0; i <= t.size(); ++i)
      if (glob_match(p.substr(2), t.substr(i))) return true;
    return false;
  }
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (glob_match(p.substr(1), t.substr(i))) return true;
      if (i < t.size() && t[i] == '/') break;
    }
    return false;
  }
  return !t.empty() && p[0] == t[0] && glob_match(p.substr(1), t.substr(1));
}

AllowList::AllowList(const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    auto url = parse_url(pattern);
    // Stars work only in the path: a '*' in the host fails normalise_host, so such a pattern is
    // skipped here.
    if (!url) continue;  // a malformed pattern admits nothing
    entries_.push_back({url.value().scheme, url.value().host, url.value().port, url.value().path});
  }
}

bool AllowList::allows(const Url& url) const {
  // The query is part of the matched text, so the pattern path "/a" does not admit "/a?x=1", while
  // "/a**" does.
  std::string target = url.path + (url.has_query ? "?" + url.query : "");
  for (const auto& e : entries_) {
    if (e.scheme == url.scheme && e.host == url.host && e.port == url.port && glob_match(e.path_glob, target)) return true;
  }
  // With no entries, every address is refused.
  return false;
}

Result<Url> AllowList::check(std::string_view text) const {
  auto url = parse_url(text);
  if (!url) return Error{ErrorCode::refused, "address not allowed (" + url.error().message + ")"};
  if (!allows(url.value())) {
    // The message names only the origin, which leaves path and query out of it.
    return Error{ErrorCode::refused, "address not allowed: " + url.value().origin() + " is not on the allow-list"};
  }
  return url;
}

}  // namespace velmora::services
