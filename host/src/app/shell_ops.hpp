#pragma once
// The shell's own read-only ops (application name and version) and the signal the bridge
// script sends once the first screen is drawn, which start-up measurements read from the log.

#include <functional>

#include "app/host_config.hpp"
#include "bridge/registry.hpp"

namespace velmora::app {

void register_shell_ops(bridge::Registry& registry, const HostConfig& config,
                        std::function<void(const nlohmann::json& times)> on_first_paint);

}  // namespace velmora::app
