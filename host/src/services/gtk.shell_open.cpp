// Opening addresses with the desktop's default handler, through GIO (which reads the
// user's mimeapps.list, as every GTK application does).

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "services/shell_open.hpp"

namespace velmora::services {
namespace {

// Keeps the callback alive while GIO launches the handler; created in open_with_system and freed
// in launched.
struct Pending {
  std::function<void(Result<Unit>)> done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  // Ownership is taken first, so both outcomes free it.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    pending->done(Unit{});
  } else {
    // The text is copied because freeing the error also frees its message.
    std::string message = error ? error->message : "no handler";
    if (error) g_error_free(error);
    pending->done(Error{ErrorCode::io, message});
  }
}

void open_with_system(const std::string& address, std::function<void(Result<Unit>)> done) {
  GAppLaunchContext* context = nullptr;
  // Without a display the context stays null and the launch goes ahead without one.
  if (GdkDisplay* display = gdk_display_get_default())
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  auto* pending = new Pending{std::move(done)};
  g_app_info_launch_default_for_uri_async(address.c_str(), context, nullptr, launched, pending);
  // Drops this function's own reference; GIO holds another for as long as the launch needs it.
  if (context) g_object_unref(context);
}

}  // namespace

void register_shell_open(bridge::Registry& registry, const Environment&) { register_shell_open_with(registry, open_with_system); }

}  // namespace velmora::services
