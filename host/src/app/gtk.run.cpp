// Startup: services in their fixed order, then the application from HostConfig, then the
// event loop.

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "app/command_line.hpp"
#include "app/deployment.hpp"
#include "app/host_config.hpp"
#include "app/local_backend.hpp"
#include "app/run.hpp"
#include "app/shell_ops.hpp"
#include "app/start_address.hpp"
#include "assets/asset_table.hpp"
#include "base/logging.hpp"
#include "base/startup_marks.hpp"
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

// Local builds: the local backend, started (or found) beside the window, so the window shows
// at once. Stopped on quit only when this process started it.
class LocalBackendKeeper {
 public:
  LocalBackendKeeper(const HostConfig& config, const Directories& dirs) {
    if (!config.trust_local_backend) return;
    const auto port = local_backend_port(deployment::kApiHost);
    if (!port) return;
    worker_ = std::thread([this, port = *port, data = dirs.backend] {
      const auto program = find_backend_program();
      if (!program) {
        if (probe_port(port, data / "server.crt") != PortState::backend)
          logging::error("the local backend is not installed (velmora-backend not found) and nothing answers on port " +
                         std::to_string(port));
        return;
      }
      steps_ = process_steps(*program, data, port);
      auto run = start_or_reuse(steps_, port, std::chrono::seconds(15));
      if (!run) return logging::error("local backend: " + run.error().message);
      run_ = run.value();
      logging::info(run_.started
                        ? "started the local backend on port " + std::to_string(port) + " (data in " + data.string() + ")"
                        : "using the local backend already running on port " + std::to_string(port));
    });
  }
  ~LocalBackendKeeper() {
    if (worker_.joinable()) worker_.join();
    if (run_.started) {
      steps_.stop(run_.pid);
      logging::info("stopped the local backend");
    }
  }
  LocalBackendKeeper(const LocalBackendKeeper&) = delete;
  LocalBackendKeeper& operator=(const LocalBackendKeeper&) = delete;

 private:
  std::thread worker_;
  BackendSteps steps_;
  BackendRun run_;
};

}  // namespace

int run(int argc, char** argv) {
  startup::mark("main");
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
  HostConfig config = make_host_config(options.dev, options.automation);
  if (options.start_address) {
    // A bad address must not stop the window from opening; the warning never repeats it, as a
    // recovery link carries a secret.
    auto route = start_route(*options.start_address, config.windows.front().document);
    if (route) config.start_route = route.value();
    else std::cerr << "velmora-agent: warning: ignoring the start address: " << route.error().message << "\n";
  }
  if (options.version) {
    std::cout << config.identity.product_name << " " << config.identity.version << "\n";
    return 0;
  }
  shell::prepare_process();  // after the answers that need no window
  startup::mark("prepared");
  const Directories dirs = user_directories(config.identity.identifier);
  // The certificate may not exist yet (the backend makes it on its first start); forwarding
  // reads it once it is there.
  std::optional<std::filesystem::path> backend_cert;
  if (config.trust_local_backend) backend_cert = dirs.backend / "server.crt";
  services::Environment env{post_to_main, dirs.data, dirs.logs, config.http_allow_list, backend_cert};

  Builder builder;                                            // 1. default settings
  services::register_logging(builder.registry, env);          // 2.
  services::register_notifications(builder.registry, env);    // 3.
  services::register_shell_open(builder.registry, env);       // 4.
  services::register_http_forwarding(builder.registry, env);  // 5.
  services::register_store(builder.registry, env);            // 6.
  services::register_downloads(builder.registry, env, shell::print_page_to_pdf);
  register_shell_ops(builder.registry, config, [](const nlohmann::json& times) {
    nlohmann::json logged = times;
    logged["host"] = startup::marks();
    logging::info("first paint: the first screen is drawn " + logged.dump());
  });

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
  // A terminating signal ends the event loop like a quit, so what the window started stops too.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  {
    LocalBackendKeeper backend(config, dirs);
    app.value()->run();  // 9.
  }
  logging::shutdown();
  return 0;
}

}  // namespace velmora::app
