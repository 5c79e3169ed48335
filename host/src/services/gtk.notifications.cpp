// Desktop notifications through libnotify (the freedesktop notification service on D-Bus).

#include <libnotify/notify.h>

#include <map>

#include "base/logging.hpp"
#include "services/notifications.hpp"

namespace velmora::services {
namespace {

class LibnotifyNotifier : public Notifier {
 public:
  LibnotifyNotifier() {
    ready_ = notify_is_initted() || notify_init("Velmora Agent");
    if (!ready_) logging::warn("notification: libnotify could not be initialised");
  }
  ~LibnotifyNotifier() override {
    for (auto& [id, entry] : shown_) g_object_unref(entry.handle);
  }

  // There is no per-program permission on this desktop: notifications can be shown when a
  // notification server answers on the session bus. A server found once is kept; a missing
  // one is looked for again on the next question, as it may start later.
  bool available() override {
    if (!ready_) return false;
    if (!server_found_) {
      char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol = nullptr;
      server_found_ = notify_get_server_info(&name, &vendor, &version, &protocol);
      g_free(name), g_free(vendor), g_free(version), g_free(protocol);
    }
    return server_found_;
  }

  Result<int> show(const std::string& title, const std::string& body) override {
    if (!ready_) return Error{ErrorCode::unavailable, "desktop notifications are not available"};
    NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    notify_notification_set_app_name(n, "Velmora Agent");
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      std::string message = error ? error->message : "the notification service did not answer";
      if (error) g_error_free(error);
      g_object_unref(n);
      return Error{ErrorCode::unavailable, "could not show the notification: " + message};
    }
    int id = next_id_++;
    shown_[id] = Entry{n, title, body};
    auto* ctx = new Closed{this, id};
    g_signal_connect_data(
        n, "closed", G_CALLBACK(on_closed), ctx, [](gpointer data, GClosure*) { delete static_cast<Closed*>(data); },
        GConnectFlags(0));
    return id;
  }

  std::vector<ShownNotification> active() override {
    std::vector<ShownNotification> out;
    for (const auto& [id, entry] : shown_) out.push_back({id, entry.title, entry.body});
    return out;
  }

  void close(int id) override {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    notify_notification_close(it->second.handle, nullptr);
    forget(id);
  }

 private:
  struct Entry {
    NotifyNotification* handle;
    std::string title, body;
  };
  struct Closed {
    LibnotifyNotifier* self;
    int id;
  };
  static void on_closed(NotifyNotification*, gpointer data) {
    auto* c = static_cast<Closed*>(data);
    c->self->forget(c->id);
  }
  void forget(int id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    NotifyNotification* handle = it->second.handle;
    shown_.erase(it);
    // Dropping the last reference also disconnects (and frees) the closed handler.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer h) {
          g_object_unref(h);
          return G_SOURCE_REMOVE;
        },
        handle, nullptr);
  }

  bool ready_ = false;
  bool server_found_ = false;
  int next_id_ = 1;
  std::map<int, Entry> shown_;
};

}  // namespace

void register_notifications(bridge::Registry& registry, const Environment&) {
  // One notifier for the life of the program; the registry's handlers keep it alive.
  register_notifications_with(registry, std::make_shared<LibnotifyNotifier>());
}

}  // namespace velmora::services
