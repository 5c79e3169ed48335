#pragma once
// The WebKitGTK side of the window: web context with persistent storage, the app's own
// scheme, the bridge's message handler, the document-start scripts and TLS trust.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/host_config.hpp"
#include "bridge/permission_set.hpp"

namespace velmora::shell {

struct WebViewSetup {
  const app::HostConfig* config;
  const app::Directories* dirs;
  const bridge::Dispatcher* dispatcher;
  std::string window_label;
};

/// Creates the web context (shared by every web view of the program). Returns nullptr and sets
/// `error` when it cannot be set up.
WebKitWebContext* create_web_context(const WebViewSetup& setup, std::string& error);

/// Creates a web view in `context` with the bridge and page scripts installed.
WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup, bool for_automation);

}  // namespace velmora::shell
