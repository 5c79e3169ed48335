// The page's messages to the "velmora" script-message handler, handed to the dispatcher with
// the address of the page that shows them; its answer goes back as the Promise's value.

#include <jsc/jsc.h>

#include <cmath>

#include "base/logging.hpp"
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

// UTF-8 with NUL characters allowed (GLib's check refuses them; JSON text carries them).
bool valid_utf8(const std::string& text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const gchar* stop = nullptr;
    if (g_utf8_validate_len(at, static_cast<gsize>(end - at), &stop)) return true;
    if (*stop != '\0') return false;
    at = stop + 1;
  }
  return true;
}

// The answer as a JavaScript value, built directly rather than printed as JSON text and parsed
// back: JSC's JSON parse of a big answer (a body piece is a megabyte of base64) cost more than
// the rest of the round trip. The result is the value the JSON text would have given: numbers
// that JSON cannot carry become null, text that is not valid UTF-8 gets replacement characters,
// and binary values (which the reply cannot carry as bytes) become base64 text.
JSCValue* to_js(JSCContext* context, const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return jsc_value_new_null(context);
    case json::value_t::boolean:
      return jsc_value_new_boolean(context, value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return jsc_value_new_number(context, value.get<double>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      return std::isfinite(number) ? jsc_value_new_number(context, number) : jsc_value_new_null(context);
    }
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (valid_utf8(text)) {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* js = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        return js;
      }
      // Rare: the printed JSON's replacement characters, the old way.
      const std::string printed = value.dump(-1, ' ', false, json::error_handler_t::replace);
      return jsc_value_new_from_json(context, printed.c_str());
    }
    case json::value_t::binary: {
      const auto& bytes = value.get_binary();
      GCharsPtr text(g_base64_encode(bytes.data(), bytes.size()));
      return jsc_value_new_string(context, text.get());
    }
    case json::value_t::array: {
      JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
      guint index = 0;
      for (const auto& item : value) {
        GObjectPtr<JSCValue> js(to_js(context, item));
        jsc_value_object_set_property_at_index(array, index++, js.get());
      }
      return array;
    }
    case json::value_t::object: {
      JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
      for (auto it = value.begin(); it != value.end(); ++it) {
        GObjectPtr<JSCValue> js(to_js(context, it.value()));
        jsc_value_object_set_property(object, it.key().c_str(), js.get());
      }
      return object;
    }
  }
  return jsc_value_new_null(context);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto& bridge = *static_cast<BridgeContext*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  bridge::Reply answer(
      [pending](nlohmann::json result) {
        GObjectPtr<JSCValue> js(to_js(pending->context, result));
        if (js) {
          webkit_script_message_reply_return_value(pending->reply, js.get());
        } else {
          webkit_script_message_reply_return_error_message(pending->reply, "the host's answer could not be read");
        }
      },
      [pending](Error error) {
        // The bridge script turns this back into an Error with `code`, so the page never
        // has to recognise a failure by its wording.
        const auto text = nlohmann::json{{"code", code_name(error.code)}, {"message", error.message}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
        webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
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
  g_signal_connect_data(
      manager, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), context,
      [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, "velmora", nullptr)) {
    logging::error("bridge: the message handler could not be registered");
  }
}

}  // namespace velmora::shell
