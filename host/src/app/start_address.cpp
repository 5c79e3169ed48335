#include "app/start_address.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::app {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Error refused(std::string why) { return Error{ErrorCode::refused, std::move(why)}; }

}  // namespace

Result<std::string> start_route(std::string_view address, std::string_view document) {
  if (address.size() > kMaxStartAddress) return refused("it is longer than " + std::to_string(kMaxStartAddress) + " characters");
  // A link is plain ASCII (anything else arrives percent-encoded); spaces, control characters
  // and raw bytes would only come from a mangled or crafted argument.
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return refused("it has spaces, control characters or non-ASCII bytes");
  }
  constexpr std::string_view prefix = "velmora://localhost";
  if (address.size() < prefix.size() || !iequals(address.substr(0, prefix.size()), prefix)) {
    return refused("it is not a velmora://localhost/ address");
  }
  const std::string_view rest = address.substr(prefix.size());
  const auto hash = rest.find('#');
  const std::string_view path = rest.substr(0, hash);
  // Only the document itself: no port, user, other path or query, so nothing else about the
  // address could matter.
  if (path != "" && path != "/" && path != std::string("/").append(document)) {
    return refused("it is not the app's document");
  }
  if (hash == std::string_view::npos) return std::string();
  const std::string_view fragment = rest.substr(hash);
  if (fragment == "#" || fragment == "#/") return std::string();
  if (fragment[1] != '/') return refused("its fragment is not a route");
  return std::string(fragment);
}

}  // namespace velmora::app
