#pragma once
// notification.*: desktop notifications. The ops and their arguments are portable; the
// desktop side (libnotify) sits behind Notifier, in gtk.notifications.cpp.

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "services/services.hpp"

namespace velmora::services {

struct ShownNotification {
  int id;
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  /// Whether notifications can be shown at all. The freedesktop desktop has no per-program
  /// permission, so this stands for "granted".
  virtual bool available() = 0;
  virtual Result<int> show(const std::string& title, const std::string& body) = 0;
  /// Shown and not yet closed.
  virtual std::vector<ShownNotification> active() = 0;
  virtual void close(int id) = 0;
};

void register_notifications_with(bridge::Registry& registry, std::shared_ptr<Notifier> notifier);

}  // namespace velmora::services
