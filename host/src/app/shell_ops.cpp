#include "app/shell_ops.hpp"

namespace velmora::app {

void register_shell_ops(bridge::Registry& registry, const HostConfig& config,
                        std::function<void(const nlohmann::json& times)> on_first_paint) {
  registry.add("app.name", [name = config.identity.product_name](const nlohmann::json&, bridge::Reply reply) { reply.ok(name); });
  registry.add("app.version",
               [version = config.identity.version](const nlohmann::json&, bridge::Reply reply) { reply.ok(version); });
  // Only the first report of a process counts; reloads paint again but are not a start.
  auto reported = std::make_shared<bool>(false);
  registry.add("app.first_paint", [reported, on_first_paint](const nlohmann::json& args, bridge::Reply reply) {
    if (!*reported) {
      *reported = true;
      // Only the page's own times, as numbers: nothing else the page says reaches the log.
      nlohmann::json times = nlohmann::json::object();
      if (args.is_object())
        for (const char* name : {"drawnAt", "navigationStart", "domContentLoaded", "formAt", "frameAt"})
          if (args.contains(name) && args[name].is_number()) times[name] = args[name];
      if (on_first_paint) on_first_paint(times);
    }
    reply.ok(nullptr);
  });
}

}  // namespace velmora::app
