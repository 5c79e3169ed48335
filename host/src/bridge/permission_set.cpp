/*
 * Decides whether a call from the page reaches a service. The dispatcher checks the window label,
 * the sender's origin, the message's shape, its token and the op's permission in that order, and
 * the first check that fails ends the call. Only then does it look the op up in the registry and
 * run its handler, so handlers see parsed arguments and a reply to answer. The origin parser
 * serves both the check and the log lines for refused calls.
 */
#include "bridge/permission_set.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "base/logging.hpp"

namespace velmora::bridge {

// Built once, on the first call, from the ops marked page_may_call; later calls return the same
// object.
const PermissionSet& main_window_permissions() {
  static const PermissionSet set = [] {
    PermissionSet permissions{"main", {}};
    for (const auto& op : kOps) {
      if (op.page_may_call) permissions.ops.emplace(op.name);
    }
    return permissions;
  }();
  return set;
}

Result<Message> parse_message(std::string_view json_text, std::size_t max_bytes) {
  // Checked before parsing, so oversized text costs no parse.
  if (json_text.size() > max_bytes) return Error{ErrorCode::refused, "message too large"};
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
  // tests.
  auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Error{ErrorCode::refused, "malformed message"};
  auto op = parsed.find("op");
  if (op == parsed.end() || !op->is_string() || op->get_ref<const std::string&>().empty()) {
    return Error{ErrorCode::refused, "malformed message: no op"};
  }
  // Missing or null args stay an empty object, and a missing token stays empty, which dispatch
  // refuses.
  Message message{op->get<std::string>(), nlohmann::json::object(), {}};
  if (auto token = parsed.find("token"); token != parsed.end()) {
    if (!token->is_string()) return Error{ErrorCode::refused, "malformed message: token"};
    message.token = token->get<std::string>();
  }
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object() && !args->is_array()) return Error{ErrorCode::refused, "malformed message: args"};
    message.args = *args;
  }
  return message;
}

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = end == std::string_view::npos ? rest : rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return {};  // user-info never identifies the app
  std::string origin = std::string(uri.substr(0, scheme_end)) + "://" + std::string(authority);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

std::string make_bridge_token() {
  std::random_device random;  // the kernel's generator on Linux
  std::string token;
  // Eight draws, each zero-padded to eight hex digits, make 64 characters; the ninth byte of the
  // buffer holds the terminator.
  for (int i = 0; i < 8; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

bool Dispatcher::origin_allowed(std::string_view sender_uri) const {
  auto origin = origin_of(sender_uri);
  return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void Dispatcher::dispatch(std::string_view window, std::string_view sender_uri, std::string_view json_text, Reply reply) const {
  auto refuse = [&](const std::string& why) {
    logging::warn("bridge: refused a call from " + origin_of(sender_uri) + ": " + why);
    reply.fail(ErrorCode::refused, "Refused by the host: " + why);
  };
  if (window != permissions_.window) return refuse("window '" + std::string(window) + "' has no permissions");
  if (!origin_allowed(sender_uri)) return refuse("the page's origin is not the application's");
  auto message = parse_message(json_text);
  if (!message) return refuse(message.error().message);
  // The test for an empty token_ matters: a message without a token would otherwise equal it and
  // pass.
  if (token_.empty() || message.value().token != token_) return refuse("the message did not come from the app's bridge");
  const auto& op = message.value().op;
  // Cuts the page's text to 100 bytes before it goes into the log and the answer.
  if (!permissions_.allows(op)) return refuse(std::string("'").append(op, 0, 100).append("' is not allowed"));
  const auto* handler = registry_.find(op);
  if (handler == nullptr) {
    reply.fail(ErrorCode::unavailable, "'" + op + "' is not available in this host");
    return;
  }
  // Covers only what a handler throws before it returns. If it had already answered, Reply ignores
  // this failure.
  try {
    (*handler)(message.value().args, reply);
  } catch (const std::exception& e) {
    logging::error("bridge: " + op + " failed: " + e.what());
    reply.fail(ErrorCode::failed, op + " failed: " + e.what());
  }
}

}  // namespace velmora::bridge
