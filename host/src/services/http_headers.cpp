// Header handling of the forwarding engine: checks of what the page sends, and the parsing
// of response heads as curl hands them over, line by line.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "services/http_core.hpp"

namespace velmora::services::http {

// Checks the header names, values and methods a page supplies, and turns curl's response header
// lines into a Head. send() refuses a request that fails is_token or is_header_value, and begin()
// drops the names is_managed_header matches. on_header gathers lines into the Transfer on the
// transfer thread; the blank line that ends a head either marks a redirect for finished() to
// follow or posts the head, after which on_body accepts bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    // strchr also matches the terminating zero of the list, so a zero byte needs its own test.
    if (std::strchr("!#$%&'*+-.^_`|~", c) == nullptr || c == 0) return false;
  }
  return true;
}

// A CR or LF in a value would begin a new header line in the request. An empty value passes.
bool is_header_value(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return std::string(s.substr(a, b - a));
}

// The comparison is exact, so the caller must pass the name already in lower case.
bool is_managed_header(const std::string& lname) {
  return lname == "host" || lname == "content-length" || lname == "transfer-encoding" || lname == "connection" ||
         lname == "expect" || lname == "accept-encoding" || lname == "keep-alive" || lname == "upgrade" || lname == "te";
}

size_t Engine::Core::on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A status line starts a new head, so what an interim response left is dropped. "HTTP/1.1 404
    // Not Found" gives status 404 and reason "Not Found"; "HTTP/2 200" leaves the reason empty.
    t.headers.clear();
    t.location.clear();
    auto sp = line.find(' ');
    std::string rest = sp == std::string_view::npos ? "" : trim(line.substr(sp + 1));
    t.status = std::atoi(rest.c_str());
    auto sp2 = rest.find(' ');
    t.reason = sp2 == std::string::npos ? "" : trim(std::string_view(rest).substr(sp2 + 1));
    return size * n;
  }
  std::string text = trim(line);
  if (text.empty()) {
    if (t.status >= 100 && t.status < 200 && t.status != 101) return size * n;  // informational
    // A redirect status without a Location cannot be followed, so it goes to the page as an
    // ordinary response.
    if (is_redirect(t.status) && !t.location.empty()) {
      t.redirecting = true;
      return size * n;
    }
    t.head_posted = true;
    Head head{t.status, t.reason, t.headers, t.url.str()};
    std::uint64_t id = t.id;
    t.core->post([id, head = std::move(head)](Core& c) mutable { c.on_head(id, std::move(head)); });
    return size * n;
  }
  // A folded line continues the previous value. The raw line is tested because trim has already
  // removed the leading blank from text.
  if ((line[0] == ' ' || line[0] == '\t') && !t.headers.empty()) {
    t.headers.back().second += " " + text;
    return size * n;
  }
  auto colon = text.find(':');
  if (colon == std::string::npos) return size * n;
  std::string name = text.substr(0, colon);
  std::string value = trim(std::string_view(text).substr(colon + 1));
  if (lower(name) == "location") t.location = value;
  t.headers.emplace_back(std::move(name), std::move(value));
  return size * n;
}

}  // namespace velmora::services::http
