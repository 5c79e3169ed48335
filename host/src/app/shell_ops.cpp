#include "app/shell_ops.hpp"

namespace velmora::app {

void register_shell_ops(bridge::Registry& registry, const HostConfig& config, std::function<void()> on_first_paint) {
  registry.add("app.name", [name = config.identity.product_name](const nlohmann::json&, bridge::Reply reply) { reply.ok(name); });
  registry.add("app.version",
               [version = config.identity.version](const nlohmann::json&, bridge::Reply reply) { reply.ok(version); });
  // Only the first report of a process counts; reloads paint again but are not a start.
  auto reported = std::make_shared<bool>(false);
  registry.add("app.first_paint", [reported, on_first_paint](const nlohmann::json&, bridge::Reply reply) {
    if (!*reported) {
      *reported = true;
      if (on_first_paint) on_first_paint();
    }
    reply.ok(nullptr);
  });
}

}  // namespace velmora::app
