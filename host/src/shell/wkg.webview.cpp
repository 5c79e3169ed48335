/*
 * Sets up the WebKit side of the window in two steps: create_web_context makes the context with
 * its storage, the velmora scheme and the certificate and automation settings, and create_web_view
 * then builds a view on that context with its scripts and message handler. After that, work
 * arrives through callbacks. Requests to the scheme are answered at once from the embedded assets,
 * while script messages go to the dispatcher, whose answer may come later and settles the page's
 * Promise. The callbacks keep plain pointers to the dispatcher and, with automation on, to the
 * host config, so both must outlive the objects made here.
 */
#include "shell/wkg.webview.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "assets/asset_table.hpp"
#include "bridge/bridge_script.hpp"
#include "services/logging.hpp"
#include "services/services.hpp"
#include "shell/gtk.raii.hpp"

namespace velmora::shell {
namespace {

// Bare name without "://". The address compared in answer_scheme_request spells the scheme out, so
// the two have to change together.
constexpr const char* kScheme = "velmora";

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  assets::SchemeResponse response;
  if (bridge::origin_of(uri != nullptr ? uri : "") != "velmora://localhost") {
    response.status = 404;
    response.mime = "text/plain";
    response.body = "Not found";
  } else {
    response = assets::serve(assets::embedded_table(), {uri});
  }
  // The response body is handed over without a copy: the GBytes points into this heap string and
  // deletes it when its last reference goes. The stream holds such a reference, so the unref below
  // does not end the string's life.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  GRef<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

struct MessageContext {
  WebKitWebView* view;  // not owned; the handler lives as long as the view
  const bridge::Dispatcher* dispatcher;
  std::string window_label;
};

// Turns one message into a dispatcher call. The reply may be settled after this function has
// returned, so what it needs is kept alive by references taken here.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    GString_ s(jsc_value_to_string(value));
    text = s ? s.get() : "";
  } else {
    // A value that is not a string is passed on as its JSON text: an object with a set to 1
    // becomes {"a":1}. A string goes through unchanged, without added quotes.
    GString_ s(jsc_value_to_json(value, 0));
    text = s ? s.get() : "";
  }
  const char* sender = webkit_web_view_get_uri(ctx->view);
  // Copied, because the view owns the text behind the pointer and may replace it on navigation. A
  // view without an address gives an empty sender.
  std::string sender_uri = sender != nullptr ? sender : "";

  webkit_script_message_reply_ref(reply);
  auto* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  // A shared_ptr made from nullptr with a deleter still runs that deleter. Both callbacks below
  // hold a copy, so the reply and the JavaScript context are released once, when the last copy
  // goes, even if neither callback was called.
  auto release = std::shared_ptr<void>(nullptr, [reply, js](void*) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  bridge::Reply answer(
      [reply, js, release](nlohmann::json result) {
        // The replace handler puts replacement characters where the text is not valid UTF-8; the
        // default handler would throw instead. If no value can be made from the JSON, the page
        // receives null.
        auto dumped = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        GRef<JSCValue> v(jsc_value_new_from_json(js, dumped.c_str()));
        if (!v) v.reset(jsc_value_new_null(js));
        webkit_script_message_reply_return_value(reply, v.get());
      },
      [reply, release](std::string message) {
        webkit_script_message_reply_return_error_message(reply, message.c_str());
      });
  ctx->dispatcher->dispatch(ctx->window_label, sender_uri, text, answer);
  // TRUE marks the message as handled, which lets the answer follow later through the reference
  // held on the reply.
  return TRUE;
}

// The script runs in the top frame only, before the page's own scripts, and only on addresses
// matching the allow list, which must end with a nullptr.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* const* allow) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// Gives the automation client the product name and version 0.1.0. The session keeps its own
// reference to the info, hence the unref here.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* config = static_cast<const app::HostConfig*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config->identity.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  logging::info("automation session started");
}

}  // namespace

// Returns nullptr with error filled in when the data directory or the context cannot be made. A
// certificate that cannot be read is only logged, and the context is still returned.
WebKitWebContext* create_web_context(const WebViewSetup& setup, std::string& error) {
  const auto& dirs = *setup.dirs;
  const auto webview_data = (dirs.data / "webview").string();
  const auto webview_cache = (dirs.cache / "webview").string();
  std::error_code ec;
  // With an error_code this does not throw, and a directory that already exists is no error.
  std::filesystem::create_directories(webview_data, ec);
  if (ec) {
    error = "cannot create " + webview_data + ": " + ec.message();
    return nullptr;
  }
  // Persistent, not ephemeral: local storage (sign-in session, drafts, seen marks) survives
  // a restart of the program.
  GRef<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", webview_data.c_str(), "base-cache-directory",
      webview_cache.c_str(), nullptr)));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  if (context == nullptr) {
    error = "cannot create the web context";
    return nullptr;
  }
  // This model keeps WebKit's caching to the least; the app's own files come from the embedded
  // table anyway.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // No user data is needed, as the handler fetches the table itself through
  // assets::embedded_table().
  webkit_web_context_register_uri_scheme(context, kScheme, answer_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure, CORS-enabled scheme: the document is a secure context (crypto.randomUUID,
  // https requests without mixed-content refusals).
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // Local builds trust exactly the local backend's self-signed certificate, for localhost only.
  if (auto cert = app::local_backend_certificate(*setup.config, dirs)) {
    GError* raw = nullptr;
    GRef<GTlsCertificate> tls(g_tls_certificate_new_from_file(cert->c_str(), &raw));
    GErrorPtr err(raw);
    if (tls) {
      webkit_web_context_allow_tls_certificate_for_host(context, tls.get(), "localhost");
      logging::info("trusting the local backend's certificate " + cert->string());
    } else {
      logging::warn("cannot read the local backend's certificate " + cert->string() + ": " +
                    (err ? err->message : "unknown error"));
    }
  }

  if (setup.config->automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<app::HostConfig*>(setup.config));
  }
  return context;
}

// Expects a context from create_web_context, where the scheme is already registered. The view
// comes back with a floating reference, which the container it is put into takes over.
WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup, bool for_automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const auto& config = *setup.config;
  std::string pattern = config.source == app::DocumentSource::dev_server
                            ? config.dev_server_url + "*"
                            : config.app_origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  // Added first, so the bridge script runs ahead of the services' scripts at document start.
  add_script(ucm, bridge::bridge_script(config.public_api), allow);
  for (const auto& script : services::document_start_scripts()) add_script(ucm, script, allow);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.source == app::DocumentSource::dev_server);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // Context, content manager and the automation flag can be set only during construction, so they
  // are passed to g_object_new and not set afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            ucm, "settings", settings, "is-controlled-by-automation",
                                            for_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "velmora", nullptr);
  // Made after the view because it stores the view's pointer. The signal connection owns it and
  // deletes it when the handler is disconnected or the content manager goes away.
  auto* message_ctx = new MessageContext{view, setup.dispatcher, setup.window_label};
  g_signal_connect_data(ucm, "script-message-with-reply-received::velmora", G_CALLBACK(on_script_message),
                        message_ctx, [](gpointer p, GClosure*) { delete static_cast<MessageContext*>(p); },
                        GConnectFlags{});
  g_object_unref(ucm);  // the view holds it
  return view;
}

}  // namespace velmora::shell
