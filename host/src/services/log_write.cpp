// log.write: exists so the op has an owner; the permission set refuses it to the document,
// so in practice only the host's own code writes the log.

#include "base/logging.hpp"
#include "services/services.hpp"

namespace velmora::services {

void register_log_write(bridge::Registry& registry) {
  registry.add("log.write", [](const nlohmann::json& args, bridge::Reply reply) {
    std::string message = args.is_object() && args.contains("message") && args["message"].is_string()
                              ? args["message"].get<std::string>()
                              : std::string();
    std::string level = args.is_object() && args.contains("level") && args["level"].is_string() ? args["level"].get<std::string>()
                                                                                                : std::string("info");
    logging::Level l = level == "error"   ? logging::Level::error
                       : level == "warn"  ? logging::Level::warn
                       : level == "debug" ? logging::Level::debug
                                          : logging::Level::info;
    logging::write(l, "page: " + message);
    reply.ok(nullptr);
  });
}

}  // namespace velmora::services
