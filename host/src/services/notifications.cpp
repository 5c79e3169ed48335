/*
 * Registers the notification.* ops and turns their JSON arguments into calls on a Notifier. The
 * notify and batch ops share one `show` helper, so title fallback and error handling stay the same
 * for both, while the permission answers are all derived from available(). Handlers that use the
 * notifier hold their own shared_ptr to it, which keeps it alive as long as they are registered.
 * Unsupported ops are registered too, so a caller gets a definite "unavailable" answer.
 */
#include "services/notifications.hpp"

#include "base/logging.hpp"

namespace velmora::services {
namespace {

using bridge::Reply;
using nlohmann::json;

std::string text_field(const json& obj, const char* name) {
  // The contains() test has to come first, because operator[] on a const json requires the key to
  // exist. A missing or non-string field gives an empty string rather than an error.
  if (obj.is_object() && obj.contains(name) && obj[name].is_string()) return obj[name];
  return {};
}

// Accepts {title, body} as well as {options: {title, body}}.
json options_of(const json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

void unsupported(bridge::Registry& registry, const char* op, const char* what) {
  // The handler keeps only the pointer, so `what` must outlive it; the callers below pass string
  // literals.
  registry.add(op, [what](const json&, Reply reply) {
    reply.fail(ErrorCode::unavailable, std::string(what) + " are not supported on this platform");
  });
}

}  // namespace

void register_notifications_with(bridge::Registry& registry, std::shared_ptr<Notifier> notifier) {
  auto state = [notifier]() { return notifier->available() ? "granted" : "denied"; };

  registry.add("notification.is_permission_granted", [notifier](const json&, Reply reply) { reply.ok(notifier->available()); });
  registry.add("notification.request_permission", [state](const json&, Reply reply) { reply.ok(state()); });
  registry.add("notification.permission_state", [state](const json&, Reply reply) { reply.ok(state()); });

  auto show = [notifier](const json& options) -> Result<int> {
    std::string title = text_field(options, "title");
    if (title.empty()) title = "Velmora Agent";
    return notifier->show(title, text_field(options, "body"));
  };
  registry.add("notification.notify", [show](const json& args, Reply reply) {
    auto id = show(options_of(args));
    if (!id) {
      logging::warn("notification: " + id.error().message);
      reply.fail(id.error());
      return;
    }
    reply.ok(id.value());
  });
  registry.add("notification.batch", [show](const json& args, Reply reply) {
    // Takes a bare array or {notifications: [...]}; other shapes become null and fail the array
    // check below.
    json list = args.is_array() ? args : (args.is_object() && args.contains("notifications") ? args["notifications"] : json());
    if (!list.is_array()) {
      reply.fail(ErrorCode::invalid, "batch expects a list of notifications");
      return;
    }
    json ids = json::array();
    // Items go to show without options_of, so title and body must sit at the top level of each.
    // The first failure ends the batch with that error; items already shown are not closed and
    // their ids are not returned.
    for (const auto& item : list) {
      auto id = show(item);
      if (!id) {
        logging::warn("notification: " + id.error().message);
        reply.fail(id.error());
        return;
      }
      ids.push_back(id.value());
    }
    reply.ok(ids);
  });

  // Nothing is ever scheduled here: every notification is shown at once.
  registry.add("notification.get_pending", [](const json&, Reply reply) { reply.ok(json::array()); });
  unsupported(registry, "notification.cancel", "Scheduled notifications");

  registry.add("notification.get_active", [notifier](const json&, Reply reply) {
    json out = json::array();
    for (const auto& n : notifier->active()) out.push_back({{"id", n.id}, {"title", n.title}, {"body", n.body}});
    reply.ok(out);
  });
  registry.add("notification.remove_active", [notifier](const json& args, Reply reply) {
    json list = args.is_array() ? args : (args.is_object() && args.contains("notifications") ? args["notifications"] : json());
    if (!list.is_array()) {
      reply.fail(ErrorCode::invalid, "remove_active expects a list of notifications");
      return;
    }
    // [3, {"id": 4}] closes 3 and 4. Entries without an integer id are skipped, and the op still
    // succeeds.
    for (const auto& item : list) {
      if (item.is_number_integer()) notifier->close(item.get<int>());
      else if (item.is_object() && item.contains("id") && item["id"].is_number_integer()) notifier->close(item["id"].get<int>());
    }
    reply.ok(nullptr);
  });

  unsupported(registry, "notification.create_channel", "Notification channels");
  unsupported(registry, "notification.remove_channel", "Notification channels");
  unsupported(registry, "notification.list_channels", "Notification channels");
  unsupported(registry, "notification.register_action_types", "Notification actions");
  unsupported(registry, "notification.register_listener", "Notification listeners");
  unsupported(registry, "notification.remove_listener", "Notification listeners");
}

}  // namespace velmora::services
