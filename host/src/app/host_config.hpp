#pragma once
// The host's compiled configuration: identity, the one window, the document source and the
// permission set. Everything here is fixed when the host is built.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/permission_set.hpp"

namespace velmora::app {

struct Identity {
  std::string product_name;  // also the window and document title
  std::string version;
  std::string identifier;  // reverse-domain application identifier
  std::vector<std::string> icons;
};

struct WindowConfig {
  std::string label;
  std::string document;  // path within the embedded document
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  // Only what the window applies. GTK 3 leaves minimize and maximize buttons, the shadow and
  // transparency to the window manager, so those are not settings here.
  bool resizable = true, closable = true;
  bool decorations = true, fullscreen = false, maximized = false;
  bool always_on_top = false, visible_on_all_workspaces = false;
  bool visible = true, focused = true, centered = false;
  bool standard_menu = true;
  bool persistent_storage = true;
};

enum class DocumentSource { embedded, dev_server };

struct HostConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  DocumentSource source = DocumentSource::embedded;
  std::string app_origin;      // velmora://localhost
  std::string dev_server_url;  // http://localhost:5173/
  bridge::PermissionSet permissions;
  bool public_api = false;  // whether window.__VELMORA__ is installed beside the internal bridge
  bool automation = false;  // WebKit automation (WebDriver); off unless asked for
  std::vector<std::string> http_allow_list;
  bool trust_local_backend = false;
  // The fragment ("#/recover?...") the window's first load opens at, from a checked start
  // address; empty for the usual start. It may carry a secret: never logged.
  std::string start_route;
};

/// The compiled configuration, adjusted by the command line (--dev, --automation).
HostConfig make_host_config(bool dev, bool automation);

/// The page address the window `main` loads (without start_route).
std::string start_url(const HostConfig& config, const WindowConfig& window);

/// Origins whose pages may call the bridge.
std::vector<std::string> bridge_origins(const HostConfig& config);

struct Directories {
  std::filesystem::path data;     // $XDG_DATA_HOME/<identifier>
  std::filesystem::path cache;    // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path logs;     // $XDG_STATE_HOME/<identifier>/logs
  std::filesystem::path backend;  // the local backend's data directory
};

/// Where the host keeps its data, following the XDG base directories.
Directories user_directories(const std::string& identifier);

/// The local backend's certificate to trust, in local builds only and when it exists.
std::optional<std::filesystem::path> local_backend_certificate(const HostConfig& config, const Directories& dirs);

}  // namespace velmora::app
