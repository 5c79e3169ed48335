#pragma once
// Every op the host knows, in one list: the registry accepts only these names, and the
// permission set of the window `main` is the part of the list the page may call.

#include <array>
#include <string_view>

namespace velmora::bridge {

struct OpInfo {
  std::string_view name;
  bool page_may_call;
};

inline constexpr std::array kOps = {
    // HTTP forwarding: only what a request needs; the allow-list is the service's.
    OpInfo{"http.send", true},
    OpInfo{"http.head", true},
    OpInfo{"http.read", true},
    OpInfo{"http.cancel", true},
    OpInfo{"http.cancel_body", true},
    // Desktop notifications: every operation of the service.
    OpInfo{"notification.is_permission_granted", true},
    OpInfo{"notification.request_permission", true},
    OpInfo{"notification.permission_state", true},
    OpInfo{"notification.notify", true},
    OpInfo{"notification.batch", true},
    OpInfo{"notification.cancel", true},
    OpInfo{"notification.get_pending", true},
    OpInfo{"notification.get_active", true},
    OpInfo{"notification.remove_active", true},
    OpInfo{"notification.create_channel", true},
    OpInfo{"notification.remove_channel", true},
    OpInfo{"notification.list_channels", true},
    OpInfo{"notification.register_action_types", true},
    OpInfo{"notification.register_listener", true},
    OpInfo{"notification.remove_listener", true},
    // Shell: open an address with the system's handler, nothing else.
    OpInfo{"shell.open", true},
    // Key-value store: every operation.
    OpInfo{"store.load", true},
    OpInfo{"store.get", true},
    OpInfo{"store.has", true},
    OpInfo{"store.set", true},
    OpInfo{"store.delete", true},
    OpInfo{"store.clear", true},
    OpInfo{"store.reset", true},
    OpInfo{"store.keys", true},
    OpInfo{"store.values", true},
    OpInfo{"store.entries", true},
    OpInfo{"store.length", true},
    OpInfo{"store.reload", true},
    OpInfo{"store.save", true},
    // Files the page makes, saved where the user chooses in a save dialog.
    OpInfo{"download.save", true},
    OpInfo{"print.pdf", true},
    // The shell's read-only defaults.
    OpInfo{"app.name", true},
    OpInfo{"app.version", true},
    OpInfo{"app.first_paint", true},
    // The host's log is the host's: the page may not write to it.
    OpInfo{"log.write", false},
};

constexpr const OpInfo* find_op(std::string_view name) {
  for (const auto& op : kOps) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

}  // namespace velmora::bridge
