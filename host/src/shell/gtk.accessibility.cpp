// The accessibility bridge, connected after the web view starts loading instead of inside
// gtk_init.
//
// GTK connects its bridge to the accessibility bus while it initialises; without a running
// bus that waits for the bus launcher (and the bus daemon it starts) to come up, over a
// hundred milliseconds on the start-up path. Here the launcher is asked for the bus without
// waiting as soon as the session bus is known, so it starts while GTK and the web view are
// put together.
// The bridge must be connected before the web page reports its accessible root (GTK's socket
// for it only works with the bridge in place), which happens once the event loop runs: so
// right after the load starts, when WebKit has already waited for the bus itself.

#include <atk-bridge.h>
#include <gio/gio.h>
#include <glib.h>

#include "base/logging.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

bool held = false;  // NO_AT_BRIDGE set here for gtk_init only
bool connected = false;

}  // namespace

void hold_accessibility_bridge() {
  // A value the user set wins: NO_AT_BRIDGE=1 keeps the bridge off, any other keeps GTK's own.
  if (g_getenv("NO_AT_BRIDGE") != nullptr) return;
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  held = true;
}

void request_accessibility_bus() {
  if (!held) return;
  // The launcher (started by the session bus on the first call for org.a11y.Bus) and the bus it
  // starts take tens of milliseconds, and WebKit waits for them before it launches the page's
  // process. A one-way call from dbus-send has them started now, while GTK and the web view are
  // set up; a separate process, so that no D-Bus thread runs here before gtk_init. Without
  // dbus-send, start_accessibility_bus below still asks.
  gchar* program = g_find_program_in_path("dbus-send");
  if (program == nullptr) return;
  gchar* argv[] = {program,
                   const_cast<gchar*>("--session"),
                   const_cast<gchar*>("--type=method_call"),
                   const_cast<gchar*>("--dest=org.a11y.Bus"),
                   const_cast<gchar*>("/org/a11y/bus"),
                   const_cast<gchar*>("org.a11y.Bus.GetAddress"),
                   nullptr};
  g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
  g_free(program);
}

void start_accessibility_bus() {
  if (!held) return;
  // Only for gtk_init: the helper processes WebKit starts must not inherit it.
  g_unsetenv("NO_AT_BRIDGE");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    // The answer is not needed: the call only has the launcher started.
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(bus);
  }
}

void connect_accessibility_bridge() {
  if (!held || connected) return;
  connected = true;
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) logging::warn("the accessibility bridge could not connect");
}

}  // namespace velmora::shell
