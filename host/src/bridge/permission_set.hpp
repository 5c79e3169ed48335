#pragma once
// What the document may ask of the host: a fixed list of ops for the window `main`, checked
// together with the sender's origin before any service sees a message.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/registry.hpp"

namespace velmora::bridge {

struct PermissionSet {
  std::string window;         // the window label the set applies to
  std::set<std::string> ops;  // exact op names
  bool allows(std::string_view op) const { return ops.count(std::string(op)) > 0; }
};

/// The compiled permission set of the window `main`.
const PermissionSet& main_window_permissions();

struct Message {
  std::string op;
  nlohmann::json args;
  std::string token;  // the page's bridge token (see Dispatcher)
};

/// Largest message the host reads from the page.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

/// Parses the page's {op, args, token} message (JSON text). Refuses anything else.
Result<Message> parse_message(std::string_view json_text, std::size_t max_bytes = kMaxMessageBytes);

/// "scheme://host[:port]" of an address, lower-cased; empty when it has none.
std::string origin_of(std::string_view uri);

/// Decides whether a message may reach a service, and hands it over.
///
/// The web view tells the host which page a message came from, not which frame. The bridge
/// script runs only in the top frame of app pages and carries `token` in a closure, so a
/// message without it came from somewhere else (a foreign frame calling the message handler
/// directly) and is refused like one from a foreign origin.
class Dispatcher {
 public:
  Dispatcher(const Registry& registry, PermissionSet permissions, std::vector<std::string> allowed_origins, std::string token)
      : registry_(registry),
        permissions_(std::move(permissions)),
        origins_(std::move(allowed_origins)),
        token_(std::move(token)) {}

  /// `sender_uri` is the address of the page that sent the message; `window` its window label.
  /// Always answers `reply`, with the service's answer or a refusal.
  void dispatch(std::string_view window, std::string_view sender_uri, std::string_view json_text, Reply reply) const;

  bool origin_allowed(std::string_view sender_uri) const;
  const std::string& token() const { return token_; }

 private:
  const Registry& registry_;
  PermissionSet permissions_;
  std::vector<std::string> origins_;
  std::string token_;
};

/// A fresh random token for the bridge of one host process.
std::string make_bridge_token();

}  // namespace velmora::bridge
