// run(): the startup order of the host, and the one window with its standard menu bar.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/host_config.hpp"
#include "app/run.hpp"
#include "bridge/permission_set.hpp"
#include "bridge/registry.hpp"
#include "services/logging.hpp"
#include "services/services.hpp"
#include "shell/wkg.webview.hpp"

namespace velmora::app {
namespace {

// Set during static initialisation, before main() runs, so the first-paint figure also covers
// argument parsing, service registration and GTK's start. The steady clock keeps it right if the
// wall clock is changed meanwhile.
const auto kStarted = std::chrono::steady_clock::now();

// State shared by run(), the menu actions and the GTK signal handlers. run() owns the one
// instance, and the handlers get its bare address as their user data, so it must stay alive and in
// place until gtk_main() has returned. Members are destroyed in reverse order, so the dispatcher
// goes before the registry it was built from.
struct Application {
  HostConfig config;
  Directories dirs;
  bridge::Registry registry;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set once and not cleared when the window closes, so a later automation request cannot open a
  // second window.
  bool window_created = false;
};

// The task is moved to the heap because GLib carries only a bare pointer; the destroy notifier
// deletes it after the task has run. On the thread that owns the main context, as during
// gtk_main(), the task runs inside this call, so callers must not count on it being deferred. From
// another thread it is queued for the loop.
void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Makes the task one-shot: any other answer would have GLib call it again.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// --- the standard menu bar --------------------------------------------------------------------

using MenuAction = void (*)(Application*);

// The signal has a single user-data slot, which carries `app`, so the action travels as data
// attached to the item itself and is read back on activation. Actions are plain function pointers,
// so a lambda passed here cannot capture anything.
GtkWidget* add_item(GtkWidget* menu, const char* label, Application* app, MenuAction action) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  g_object_set_data(G_OBJECT(item), "velmora-action", reinterpret_cast<gpointer>(action));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                     auto act = reinterpret_cast<MenuAction>(g_object_get_data(G_OBJECT(it), "velmora-action"));
                     act(static_cast<Application*>(data));
                   }),
                   app);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Returns the drop-down rather than the bar's own entry, since that is what add_item() and
// add_separator() append to.
GtkWidget* add_menu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// The view is null once the window's destroy handler has run; the command is then dropped.
void editing(Application* app, const char* command) {
  if (app->view != nullptr) webkit_web_view_execute_editing_command(app->view, command);
}

void show_about(Application* app) {
  // The properties are name and value pairs in a variadic list, so the closing nullptr is what
  // ends it.
  gtk_show_about_dialog(GTK_WINDOW(app->window), "program-name", app->config.identity.product_name.c_str(), "version",
                        app->config.identity.version.c_str(), "comments",
                        "A desktop client for the Velmora AI business-analytics service.", nullptr);
}

GtkWidget* build_menu_bar(Application* app) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* application = add_menu(bar, "_Velmora Agent");
  add_item(application, "_About Velmora Agent", app, show_about);
  add_separator(application);
  add_item(application, "_Hide Velmora Agent", app, [](Application* a) { gtk_window_iconify(GTK_WINDOW(a->window)); });
  add_separator(application);
  // Quitting is just destroying the window: its "destroy" handler ends the event loop, and run()
  // then finishes normally. Both Close Window items take the same path.
  add_item(application, "_Quit Velmora Agent", app, [](Application* a) { gtk_widget_destroy(a->window); });

  GtkWidget* file = add_menu(bar, "_File");
  add_item(file, "_Close Window", app, [](Application* a) { gtk_widget_destroy(a->window); });

  // Seven entries, as on every platform's standard Edit menu.
  GtkWidget* edit = add_menu(bar, "_Edit");
  add_item(edit, "_Undo", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_UNDO); });
  add_item(edit, "_Redo", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_REDO); });
  add_separator(edit);
  add_item(edit, "Cu_t", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_CUT); });
  add_item(edit, "_Copy", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_COPY); });
  add_item(edit, "_Paste", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_PASTE); });
  add_item(edit, "Select _All", app, [](Application* a) { editing(a, WEBKIT_EDITING_COMMAND_SELECT_ALL); });

  GtkWidget* view = add_menu(bar, "_View");
  add_item(view, "Toggle _Full Screen", app, [](Application* a) {
    // The state is read from GDK at each click instead of being remembered, so the toggle stays
    // right when the window manager changed it. It is a set of flags, hence the bit test: a window
    // can be maximised and full screen at once.
    auto state = gdk_window_get_state(gtk_widget_get_window(a->window));
    if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(GTK_WINDOW(a->window));
    else gtk_window_fullscreen(GTK_WINDOW(a->window));
  });

  GtkWidget* window = add_menu(bar, "_Window");
  add_item(window, "_Minimize", app, [](Application* a) { gtk_window_iconify(GTK_WINDOW(a->window)); });
  add_item(window, "_Zoom", app, [](Application* a) {
    if (gtk_window_is_maximized(GTK_WINDOW(a->window))) gtk_window_unmaximize(GTK_WINDOW(a->window));
    else gtk_window_maximize(GTK_WINDOW(a->window));
  });
  add_separator(window);
  add_item(window, "_Close Window", app, [](Application* a) { gtk_widget_destroy(a->window); });

  GtkWidget* help = add_menu(bar, "_Help");
  add_item(help, "About _Velmora Agent", app, show_about);
  return bar;
}

// --- the window `main` ------------------------------------------------------------------------

WebKitWebView* create_main_window(Application* app, bool for_automation) {
  // The configuration must hold at least one window, as front() does not check; entries after the
  // first are not opened here.
  const auto& win = app->config.windows.front();
  shell::WebViewSetup setup{&app->config, &app->dirs, app->dispatcher.get(), win.label};
  app->view = shell::create_web_view(app->context, setup, for_automation);

  app->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app->window), win.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app->window), win.width, win.height);
  gtk_window_set_resizable(GTK_WINDOW(app->window), win.resizable);
  gtk_window_set_decorated(GTK_WINDOW(app->window), win.decorations);
  gtk_window_set_deletable(GTK_WINDOW(app->window), win.closable);
  gtk_window_set_keep_above(GTK_WINDOW(app->window), win.always_on_top);
  gtk_window_set_icon_name(GTK_WINDOW(app->window), "velmora-agent");
  gtk_widget_set_name(app->window, win.label.c_str());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (win.standard_menu) gtk_box_pack_start(GTK_BOX(box), build_menu_bar(app), FALSE, FALSE, 0);
  // The view takes all the space left over, while the menu bar above it keeps its natural height.
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(app->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(app->window), box);

  // Every way of closing the window ends here. The view goes away with the window, so the pointer
  // is cleared first and editing() can tell.
  g_signal_connect(app->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Application*>(data)->view = nullptr;
                     gtk_main_quit();
                   }),
                   app);
  // The web view is sized by the window; the inner size is the web view's area plus the menu.
  gtk_widget_show_all(app->window);
  if (win.focused) gtk_window_present(GTK_WINDOW(app->window));
  app->window_created = true;

  const auto url = start_url(app->config, win);
  webkit_web_view_load_uri(app->view, url.c_str());
  logging::info("window '" + win.label + "' opened on " + url);
  return app->view;
}

// The handlers run long after this function has returned, so they capture their own copies of the
// name and version.
void register_shell_defaults(Application& app) {
  const auto name = app.config.identity.product_name;
  const auto version = app.config.identity.version;
  app.registry.add("app.name", [name](const nlohmann::json&, bridge::Reply reply) { reply.ok(name); });
  app.registry.add("app.version", [version](const nlohmann::json&, bridge::Reply reply) { reply.ok(version); });
  app.registry.add("app.first_paint", [](const nlohmann::json&, bridge::Reply reply) {
    // One flag for the whole process: a reloaded page that reports again still gets its answer,
    // but the log keeps only the first time.
    static bool reported = false;
    if (!reported) {
      reported = true;
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStarted);
      logging::info("first paint " + std::to_string(ms.count()) + " ms after start");
    }
    reply.ok(nullptr);
  });
}

void usage() {
  std::cout << "Usage: velmora-agent [--dev] [--automation]\n"
               "  --dev         load the interface from the development server (http://localhost:5173/)\n"
               "  --automation  allow WebDriver (WebKitWebDriver) to drive the window\n";
}

}  // namespace

int run(int argc, char** argv) {
  bool dev = false;
  bool automation = false;
  // Starts at 1 to skip the program name. Unknown arguments are ignored, while --version and
  // --help return at once, before any configuration is made or display opened.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dev") dev = true;
    else if (arg == "--automation") automation = true;
    else if (arg == "--version") { std::cout << "velmora-agent 0.1.0\n"; return 0; }
    else if (arg == "--help" || arg == "-h") { usage(); return 0; }
  }

  // 1. The application builder with its default settings.
  auto app = std::make_unique<Application>();
  app->config = make_host_config(dev, automation);
  app->dirs = user_directories(app->config.identity.identifier);

  services::Environment env;
  env.post_to_main = post_to_main;
  env.data_dir = app->dirs.data;
  env.log_dir = app->dirs.logs;
  env.http_allow_list = app->config.http_allow_list;
  env.extra_trusted_certificate = local_backend_certificate(app->config, app->dirs);

  // 2.–6. The native services, in this order.
  services::register_logging(app->registry, env);
  services::register_notifications(app->registry, env);
  services::register_shell_open(app->registry, env);
  services::register_http_forwarding(app->registry, env);
  services::register_store(app->registry, env);
  register_shell_defaults(*app);

  // 7. The setup step: nothing to do.
  auto setup = []() { return true; };
  setup();

  // 8. Build the application from HostConfig.
  std::string error;
  // GTK is shown only the program name: for "velmora-agent --dev --automation" argc is 3, but GTK
  // is told 1 and leaves the host's own flags alone.
  int gtk_argc = 1;
  char** gtk_argv = argv;
  // Unlike gtk_init(), this returns on failure instead of ending the process. The context then
  // stays null, which leads to the shared error exit below.
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    error = "cannot open the display (is DISPLAY set?)";
  } else {
    // Built after all the handlers above are registered, and before the web context, whose setup
    // takes a pointer to it.
    app->dispatcher = std::make_unique<bridge::Dispatcher>(app->registry, app->config.permissions,
                                                           bridge_origins(app->config));
    shell::WebViewSetup setup_info{&app->config, &app->dirs, app->dispatcher.get(), app->config.windows.front().label};
    app->context = shell::create_web_context(setup_info, error);
  }
  // 9. Building failed: say so and stop.
  if (app->context == nullptr) {
    std::cerr << "error while running the Velmora Agent application: " << error << "\n";
    logging::error("running the application failed: " + error);
    return 1;
  }

  // 10. The event loop; the window `main` is created from the configuration. Under automation
  // the WebDriver session asks for it.
  if (automation) {
    // Two steps: the context announces a session, then that session asks for a view. Until it
    // does, gtk_main() runs without a window. Both handlers are given the same Application
    // pointer.
    g_signal_connect(app->context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s,
                                                                          gpointer data) {
                       g_signal_connect(s, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                                          auto* a = static_cast<Application*>(d);
                                          // Only the first request gets a view. The cast gives
                                          // both returns the same type, which the lambda's deduced
                                          // return type requires.
                                          if (a->window_created) return static_cast<WebKitWebView*>(nullptr);
                                          return create_main_window(a, true);
                                        }),
                                        data);
                     }),
                     app.get());
  } else {
    create_main_window(app.get(), false);
  }
  // Blocks until the window's destroy handler calls gtk_main_quit(). The closing log line must
  // come before the log is shut down.
  gtk_main();
  logging::info("event loop ended");
  logging::shutdown();
  return 0;
}

}  // namespace velmora::app
