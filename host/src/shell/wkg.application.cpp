// Builds the window `main`: a GTK window with the standard menu bar over a WebKit web view
// whose persistent storage lives in the user's data directory, the app's scheme, the bridge
// and, when asked for, WebDriver automation.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/logging.hpp"
#include "base/startup_marks.hpp"
#include "bridge/bridge_script.hpp"
#include "shell/gobject.hpp"
#include "shell/shell.hpp"
#include "shell/webkit_parts.hpp"

namespace velmora::shell {
namespace {

// WebKit's URL patterns have no port, so the development server's pattern covers every
// localhost port; the bridge itself still answers only the exact origins.
std::vector<std::string> url_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  for (const auto& origin : origins) {
    auto host_start = origin.find("://") + 3;
    auto port = origin.find(':', host_start);
    patterns.push_back((port == std::string::npos ? origin : origin.substr(0, port)) + "/*");
  }
  return patterns;
}

void add_start_script(WebKitUserContentManager* manager, const std::string& source, const std::vector<std::string>& patterns) {
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void set_window_icon(GtkWindow* window, const assets::EmbeddedAssetTable& table) {
  const auto* entry = assets::find_asset(table, "/logo.png");
  if (entry == nullptr || entry->path != "/logo.png") return;
  auto png = assets::decompress(*entry);
  if (!png) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

class GtkApplication final : public Application {
 public:
  GtkApplication(const BuildInput& input)
      : config_(input.config),
        dispatcher_(input.registry, input.config.permissions, app::bridge_origins(input.config), bridge::make_bridge_token()) {}

  ~GtkApplication() override = default;

  Result<Unit> build(const BuildInput& input) {
    const auto& window_config = config_.windows.front();
    const auto web_data = input.dirs.data / "webview";
    const auto web_cache = input.dirs.cache / "webview";
    for (const auto& dir : {web_data, web_cache}) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec) return Error{ErrorCode::io, "cannot create " + dir.string() + ": " + ec.message()};
    }

    // Persistent, not private: local storage, IndexedDB and cookies survive a restart.
    GObjectPtr<WebKitWebsiteDataManager> data(
        window_config.persistent_storage ? webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                           "base-cache-directory", web_cache.c_str(), nullptr)
                                         : webkit_website_data_manager_new_ephemeral());
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // One app document, served from memory: no need for WebKit's page and resource caches.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(context_.get(), input.assets);
    trust_local_backend(input);
    if (config_.automation) enable_automation();
    startup::mark("context");

    manager_.reset(webkit_user_content_manager_new());
    const auto patterns = url_patterns(app::bridge_origins(config_));
    add_start_script(manager_.get(), bridge::bridge_script(config_.public_api, dispatcher_.token()), patterns);
    for (const auto& script : input.document_start_scripts) add_start_script(manager_.get(), script, patterns);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), config_.source == app::DocumentSource::dev_server);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    // The interface is flat 2D; composited GL rendering costs a GL stack in the web process
    // (hundreds of MiB with software GL) and start-up time, and buys it nothing.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                         manager_.get(), "settings", settings.get(), "is-controlled-by-automation",
                                         config_.automation ? TRUE : FALSE, nullptr));
    startup::mark("view");
    connect_bridge(manager_.get(), view_, dispatcher_, window_config.label);
    set_printed_view(view_);
    // A crashed page comes back by itself, unless it keeps crashing.
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                       auto* app = static_cast<GtkApplication*>(self);
                       if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                       logging::error(reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web view's process crashed"
                                                                           : "the web view's process ran out of memory");
                       if (++app->crashes_ > 3) return;
                       webkit_web_view_reload(view);
                     }),
                     this);

    // Loading starts before the window is put together, so the web process launches meanwhile.
    start_url_ = app::start_url(config_, window_config);
    webkit_web_view_load_uri(view_, (start_url_ + config_.start_route).c_str());
    startup::mark("requested");
    connect_accessibility_bridge();
    startup::mark("loading");

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, window_config.title.c_str());
    gtk_window_set_default_size(window_, window_config.width, window_config.height);
    gtk_window_set_resizable(window_, window_config.resizable);
    gtk_window_set_decorated(window_, window_config.decorations);
    gtk_window_set_deletable(window_, window_config.closable);
    gtk_window_set_keep_above(window_, window_config.always_on_top);
    if (window_config.visible_on_all_workspaces) gtk_window_stick(window_);
    if (window_config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (window_config.maximized) gtk_window_maximize(window_);
    if (window_config.fullscreen) gtk_window_fullscreen(window_);
    gtk_window_set_role(window_, window_config.label.c_str());
    set_window_icon(window_, input.assets);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (window_config.standard_menu) {
      gtk_box_pack_start(GTK_BOX(box), build_menu_bar(window_, view_, config_.identity.product_name, config_.identity.version),
                         FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    gtk_widget_show_all(box);
    if (window_config.visible) gtk_widget_show(GTK_WIDGET(window_));
    startup::mark("window");
    if (window_config.focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
    // Not the route: a start address's route may carry a secret.
    logging::info("window '" + window_config.label + "' loading " + start_url_ +
                  (config_.start_route.empty() ? "" : " at the start address's route"));
    return Unit{};
  }

  void run() override { gtk_main(); }

 private:
  void trust_local_backend(const BuildInput& input) {
    if (!config_.trust_local_backend) return;
    const auto cert_path = input.dirs.backend / "server.crt";
    trust_certificate_file(cert_path);
    // The backend makes its certificate on its first start, which may come after the window's
    // (the window starts it): trust it once it is there, and again when it is made anew.
    GObjectPtr<GFile> file(g_file_new_for_path(cert_path.c_str()));
    cert_monitor_.reset(g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (!cert_monitor_) return;
    g_signal_connect(cert_monitor_.get(), "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile* changed, GFile*, GFileMonitorEvent event, gpointer self) {
                       if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED) return;
                       GCharsPtr path(g_file_get_path(changed));
                       if (path) static_cast<GtkApplication*>(self)->trust_certificate_file(path.get());
                     }),
                     this);
  }

  void trust_certificate_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const std::optional<std::filesystem::path> cert_path = path;
    GError* raw = nullptr;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(cert_path->c_str(), &raw));
    GErrorPtr error(raw);
    if (!cert) {
      logging::warn("cannot read the local backend's certificate " + cert_path->string() + ": " +
                    (error ? error->message : "unknown error"));
      return;
    }
    // Only for the local backend's host name; every other host gets the system's trust.
    webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert.get(), "localhost");
    logging::info("trusting the local backend's certificate for localhost");
  }

  void enable_automation() {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(
        context_.get(), "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          auto* app = static_cast<GtkApplication*>(self);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, app->config_.identity.product_name.c_str());
          webkit_application_info_set_version(info, 0, 1, 0);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // The driver works in the one window there is.
          g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             return static_cast<GtkApplication*>(self)->view_;
                           }),
                           self);
          logging::info("automation session started");
        }),
        this);
    logging::warn("WebKit automation is on (--automation): the window can be driven by WebDriver");
  }

  const app::HostConfig& config_;
  bridge::Dispatcher dispatcher_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> manager_;
  GObjectPtr<GFileMonitor> cert_monitor_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWindow* window_ = nullptr;    // owned by GTK until destroyed
  std::string start_url_;
  int crashes_ = 0;
};

}  // namespace

void prepare_process() {
  // The page is drawn without GL (see the settings above), so WebKit's DMA-BUF renderer only
  // costs a GL display in this process: about 150 ms of start-up and tens of MiB. A value the
  // user set wins (it is also the usual workaround for broken GPU drivers).
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Nor does the window use GL, but GDK opens a GL stack while it opens the display (with no
  // GPU, Mesa's software driver and the LLVM it carries: 50 to 100 ms of loading and
  // relocating). A value the user set wins.
  g_setenv("GDK_GL", "disable", FALSE);
  // JavaScriptCore compiles hot code on several threads per optimising tier, each with memory of
  // its own; one thread per tier keeps the web process's peak while a file is profiled under three
  // times the file (3.3 times with the engine's default), at the same speed (bench/profile). A
  // value the user set wins.
  g_setenv("JSC_numberOfDFGCompilerThreads", "1", FALSE);
  g_setenv("JSC_numberOfFTLCompilerThreads", "1", FALSE);
  // Without a session bus address in the environment (no desktop session, or a bare X
  // server), every D-Bus client here (GTK's accessibility bridge, then WebKit once for each
  // helper process it starts) runs dbus-launch to find the bus: tens of milliseconds each, on
  // the start-up path. Looking it up once and keeping it gives them all the same bus at once.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address != nullptr) g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
    g_free(address);
  }
  hold_accessibility_bridge();
  request_accessibility_bus();
}

Result<std::unique_ptr<Application>> build_application(const BuildInput& input) {
  if (input.config.windows.empty()) return Error{ErrorCode::config, "no window is configured"};
  const bool display = gtk_init_check(nullptr, nullptr);
  startup::mark("display");
  start_accessibility_bus();
  if (!display) return Error{ErrorCode::display, "cannot open the display (DISPLAY or WAYLAND_DISPLAY is not usable)"};
  auto app = std::make_unique<GtkApplication>(input);
  auto built = app->build(input);
  if (!built) return built.error();
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace velmora::shell
