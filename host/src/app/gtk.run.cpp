// Startup: services in their fixed order, then the application from HostConfig, then the
// event loop.

#include <glib.h>

#include <iostream>

#include "app/command_line.hpp"
#include "app/host_config.hpp"
#include "app/run.hpp"
#include "app/shell_ops.hpp"
#include "assets/asset_table.hpp"
#include "base/logging.hpp"
#include "services/services.hpp"
#include "shell/shell.hpp"

namespace velmora::app {
namespace {

// Runs `task` on the GTK main loop, from any thread.
void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The application builder: the bridge registry the services fill.
struct Builder {
  bridge::Registry registry;
};

}  // namespace

int run(int argc, char** argv) {
  shell::prepare_process();
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << "velmora-agent: " << parsed.error().message << "\n" << usage_text();
    return 2;
  }
  const Options options = parsed.value();
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  const HostConfig config = make_host_config(options.dev, options.automation);
  if (options.version) {
    std::cout << config.identity.product_name << " " << config.identity.version << "\n";
    return 0;
  }
  const Directories dirs = user_directories(config.identity.identifier);
  services::Environment env{post_to_main, dirs.data, dirs.logs, config.http_allow_list, local_backend_certificate(config, dirs)};

  Builder builder;                                            // 1. default settings
  services::register_logging(builder.registry, env);          // 2.
  services::register_notifications(builder.registry, env);    // 3.
  services::register_shell_open(builder.registry, env);       // 4.
  services::register_http_forwarding(builder.registry, env);  // 5.
  services::register_store(builder.registry, env);            // 6.
  register_shell_ops(builder.registry, config, [] { logging::info("first paint"); });

  // 7. the application from HostConfig (there is nothing to set up before it)
  auto app =
      shell::build_application({config, dirs, builder.registry, assets::embedded_table(), services::document_start_scripts()});
  if (!app) {  // 8.
    const std::string message = "error while running the Velmora Agent application: " + app.error().message;
    logging::error(message);  // to the terminal and to the host's log file
    logging::shutdown();
    return 1;
  }
  logging::info(config.identity.product_name + " " + config.identity.version + " started" +
                (options.dev ? " (development server)" : ""));
  app.value()->run();  // 9.
  logging::shutdown();
  return 0;
}

}  // namespace velmora::app
