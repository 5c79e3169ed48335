/*
 * Checks an address from the page against a fixed rule and passes it to the platform's opener only
 * if it matches. The reply is held by the completion callback, so the page is answered once the
 * opener reports its outcome. Addresses go through address_for_log before they appear in a log
 * line.
 */
#include "services/shell_open.hpp"

#include <regex>

#include "base/logging.hpp"

namespace velmora::services {

bool shell_open_allowed(std::string_view address) {
  // At least two characters must follow the prefix, one for \w+ and one for .+: "tel:12" matches,
  // "tel:1" does not.
  static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address.begin(), address.end(), rule);
}

std::string address_for_log(std::string_view address) {
  // Verification links and the like carry tokens in their query; those stay out of the log.
  auto cut = address.find_first_of("?#");
  std::string out(address.substr(0, cut));
  if (out.size() > 200) out = out.substr(0, 200) + "...";
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

void register_shell_open_with(bridge::Registry& registry, Opener opener) {
  registry.add("shell.open", [opener](const nlohmann::json& args, bridge::Reply reply) {
    std::string address;
    // Without a string url or path the address stays empty, which the rule refuses.
    if (args.is_object() && args.contains("url") && args["url"].is_string()) address = args["url"];
    else if (args.is_object() && args.contains("path") && args["path"].is_string()) address = args["path"];
    if (!shell_open_allowed(address)) {
      logging::warn("shell.open: refused to open " + address_for_log(address));
      reply.fail(ErrorCode::refused, "address not allowed to be opened: " + address_for_log(address));
      return;
    }
    opener(address, [reply, address](Result<Unit> r) {
      if (r) {
        reply.ok(nullptr);
      } else {
        logging::warn("shell.open: could not open " + address_for_log(address) + ": " + r.error().message);
        reply.fail(r.error());
      }
    });
  });
}

}  // namespace velmora::services
