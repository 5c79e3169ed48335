#pragma once
// The desktop shell: GTK window, WebKit web view, the velmora:// scheme, the bridge's
// message handler and WebDriver automation. Platform code only (gtk.* / wkg.* files).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host_config.hpp"
#include "assets/asset_table.hpp"
#include "base/result.hpp"
#include "bridge/registry.hpp"

namespace velmora::shell {

struct BuildInput {
  const app::HostConfig& config;
  const app::Directories& dirs;
  const bridge::Registry& registry;
  const assets::EmbeddedAssetTable& assets;
  std::vector<std::string> document_start_scripts;  // after the bridge script, in this order
};

class Application {
 public:
  virtual ~Application() = default;
  /// Runs the event loop until the window is closed or the user quits.
  virtual void run() = 0;
};

/// Prints the page shown in the window `main` to a PDF file at `path` (paper of the locale,
/// A4 or Letter); answers on the main thread.
void print_page_to_pdf(const std::filesystem::path& path, std::function<void(Result<Unit>)> done);

/// Process-wide settings of the web view library; call first, before any thread starts.
void prepare_process();

/// Accessibility: keeps GTK from connecting its bridge inside gtk_init (call before it), has the
/// accessibility bus started without waiting once the display is open (call right after it),
/// and connects the bridge (right after the web view starts loading, before the event loop).
void hold_accessibility_bridge();
void request_accessibility_bus();  // right after hold_accessibility_bridge, before gtk_init
void start_accessibility_bus();
void connect_accessibility_bridge();

/// Opens the display and builds the window `main` with its web view; the document loads when
/// the event loop runs.
Result<std::unique_ptr<Application>> build_application(const BuildInput& input);

}  // namespace velmora::shell
