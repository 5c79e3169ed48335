#pragma once
// The five native services, registered by run() in this order: logging, notifications,
// shell open, HTTP forwarding, key-value store. Each adds its ops to the bridge registry.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.hpp"

namespace velmora::services {

namespace http {
class Engine;
}

struct Environment {
  bridge::PostToMain post_to_main;
  std::filesystem::path data_dir;            // user data directory of this application
  std::filesystem::path log_dir;             // user log directory of this application
  std::vector<std::string> http_allow_list;  // "https://host[:port]/**" patterns
  // Local builds only: the local backend's self-signed certificate, trusted in addition to
  // the system's authorities. Empty in production builds.
  std::optional<std::filesystem::path> extra_trusted_certificate;
};

void register_logging(bridge::Registry& registry, const Environment& env);
void register_notifications(bridge::Registry& registry, const Environment& env);
void register_shell_open(bridge::Registry& registry, const Environment& env);
void register_http_forwarding(bridge::Registry& registry, const Environment& env);
void register_store(bridge::Registry& registry, const Environment& env);
/// download.save and print.pdf (not one of the five: the page's own files, saved by the user).
void register_downloads(bridge::Registry& registry, const Environment& env,
                        std::function<void(const std::filesystem::path&, std::function<void(Result<Unit>)>)> printer);

/// The portable halves of the services above, for tests and for the platform code that
/// supplies the desktop side.
void register_log_write(bridge::Registry& registry);
std::shared_ptr<http::Engine> make_http_engine(const Environment& env);
void register_http_forwarding_with(bridge::Registry& registry, std::shared_ptr<http::Engine> engine);

/// Scripts the services install at document start in app pages (the link-click
/// interceptor of shell open, the Notification shim).
std::vector<std::string> document_start_scripts();

}  // namespace velmora::services
