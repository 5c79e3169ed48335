// The page's messages to the "velmora" script-message handler, handed to the dispatcher with
// the address of the page that shows them; its answer goes back as the Promise's value.

#include <jsc/jsc.h>

#include "services/logging.hpp"
#include "shell/gobject.hpp"
#include "shell/webkit_parts.hpp"

namespace velmora::shell {
namespace {

struct BridgeContext {
  WebKitWebView* view;  // not owned; the window owns it and outlives the handler
  const bridge::Dispatcher* dispatcher;
  std::string window_label;
};

// Keeps the reply and its JavaScript context alive until the service answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto& bridge = *static_cast<BridgeContext*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  bridge::Reply answer(
      [pending](nlohmann::json result) {
        const std::string text = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        GObjectPtr<JSCValue> js(jsc_value_new_from_json(pending->context, text.c_str()));
        if (js) {
          webkit_script_message_reply_return_value(pending->reply, js.get());
        } else {
          webkit_script_message_reply_return_error_message(pending->reply, "the host's answer could not be read");
        }
      },
      [pending](std::string message) {
        webkit_script_message_reply_return_error_message(pending->reply, message.c_str());
      });

  const char* page = webkit_web_view_get_uri(bridge.view);
  const std::string sender = page != nullptr ? page : "";
  if (!jsc_value_is_string(value)) {
    // Only the bridge script talks here, and it always sends JSON text.
    bridge.dispatcher->dispatch(bridge.window_label, sender, "", answer);
    return TRUE;
  }
  GCharsPtr text(jsc_value_to_string(value));
  bridge.dispatcher->dispatch(bridge.window_label, sender, text ? text.get() : "", answer);
  return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const bridge::Dispatcher& dispatcher,
                    const std::string& window_label) {
  auto* context = new BridgeContext{view, &dispatcher, window_label};
  g_signal_connect_data(manager, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), context,
                        [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, "velmora", nullptr)) {
    logging::error("bridge: the message handler could not be registered");
  }
}

}  // namespace velmora::shell
