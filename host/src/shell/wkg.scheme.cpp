// velmora://localhost/ answered from the embedded asset table (see assets::serve).

#include <libsoup/soup.h>

#include "base/startup_marks.hpp"
#include "shell/gobject.hpp"
#include "shell/webkit_parts.hpp"

namespace velmora::shell {
namespace {

// Runs for each request to the scheme, with the table given to register_app_scheme as its data.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const assets::EmbeddedAssetTable*>(data);
  startup::mark("first request");
  auto answer = assets::serve(table, {webkit_uri_scheme_request_get_uri(request)});

  // The body moves to the heap so that the GBytes can point into it without a second copy. The
  // free function deletes the string once the last reference to the bytes is gone.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  // Drops only this function's reference; the stream keeps the bytes, and with them the string,
  // until WebKit has read them.
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps repeated names: two entries with the same name give two headers.
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// WebKit keeps the bare address of the table and gets no destroy function for it, so the table
// must outlive the context. The const_cast only fits it through gpointer; on_request reads it as
// const again.
void register_app_scheme(WebKitWebContext* context, const assets::EmbeddedAssetTable& table) {
  webkit_web_context_register_uri_scheme(context, "velmora", on_request, const_cast<assets::EmbeddedAssetTable*>(&table),
                                         nullptr);
  // A secure context (crypto.randomUUID, https requests without mixed-content refusals) whose
  // module scripts load with the crossorigin attribute.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
}

}  // namespace velmora::shell
