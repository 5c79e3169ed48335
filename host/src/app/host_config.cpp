/*
 * Builds the settings the host runs on. make_host_config() fills a HostConfig from deployment
 * constants and the two switches; start_url() and bridge_origins() both branch on its source, so
 * the page loaded and the origins admitted to the bridge must change together. user_directories()
 * works from the environment instead, and local_backend_certificate() looks in the backend folder
 * it chose.
 */
#include "app/host_config.hpp"

#include <cstdlib>

#include "app/deployment.hpp"

namespace velmora::app {
namespace {

// An unset, empty or relative value is ignored: XDG_CACHE_HOME=cache with HOME=/home/u gives
// /home/u/.cache.
std::filesystem::path env_dir(const char* name, const char* fallback_under_home) {
  if (const char* v = std::getenv(name); v != nullptr && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / fallback_under_home;
}

}  // namespace

HostConfig make_host_config(bool dev, bool automation) {
  HostConfig config;
  config.identity = {"Velmora Agent",
                     "0.1.0",
                     deployment::kAppIdentifier,
                     {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}};
  WindowConfig main;
  main.label = "main";
  main.document = "index.html";
  main.title = "Velmora Agent";
  main.width = 1100;
  main.height = 800;
  // run() calls windows.front() to check a start address, so the list must not be empty.
  config.windows.push_back(main);
  config.source = dev ? DocumentSource::dev_server : DocumentSource::embedded;
  config.app_origin = "velmora://localhost";
  config.dev_server_url = "http://localhost:5173/";
  config.permissions = bridge::main_window_permissions();
  config.automation = automation;
  for (const char* host : {deployment::kApiHost, deployment::kBaasHost, deployment::kPortalHost}) {
    config.http_allow_list.push_back(std::string("https://") + host + "/**");
  }
  config.trust_local_backend = deployment::kLocalBackend;
  return config;
}

std::string start_url(const HostConfig& config, const WindowConfig& window) {
  if (config.source == DocumentSource::dev_server) return config.dev_server_url;
  return config.app_origin + "/" + window.document;
}

std::vector<std::string> bridge_origins(const HostConfig& config) {
  std::vector<std::string> origins{config.app_origin};
  // The development page has its own origin, so without this entry its calls would not come from a
  // listed one.
  if (config.source == DocumentSource::dev_server) {
    origins.push_back(bridge::origin_of(config.dev_server_url));
  }
  return origins;
}

Directories user_directories(const std::string& identifier) {
  Directories dirs;
  auto data_home = env_dir("XDG_DATA_HOME", ".local/share");
  dirs.data = data_home / identifier;
  dirs.cache = env_dir("XDG_CACHE_HOME", ".cache") / identifier;
  dirs.logs = env_dir("XDG_STATE_HOME", ".local/state") / identifier / "logs";
  // An absolute override is used as it is; the default lies beside the identifier's folder, not
  // inside it.
  if (const char* v = std::getenv("VELMORA_BACKEND_DATA"); v != nullptr && *v == '/') {
    dirs.backend = v;
  } else {
    dirs.backend = data_home / "velmora-backend";
  }
  return dirs;
}

std::optional<std::filesystem::path> local_backend_certificate(const HostConfig& config, const Directories& dirs) {
  if (!config.trust_local_backend) return std::nullopt;
  auto cert = dirs.backend / "server.crt";
  // With an error code, a failed file check gives nullopt instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(cert, ec)) return std::nullopt;
  return cert;
}

}  // namespace velmora::app
