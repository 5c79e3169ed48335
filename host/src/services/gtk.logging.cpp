// The logging service: the host's log (logging.hpp) plus GLib's, GTK's and WebKit's own
// messages, which GLib hands to the writer installed here.

#include <glib.h>

#include "base/logging.hpp"
#include "services/services.hpp"

namespace velmora::services {
namespace {

GLogWriterOutput write_glib(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < n_fields; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    else if (g_strcmp0(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
  }
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  std::string line = std::string(domain ? domain : "glib") + ": " + (message ? message : "");
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) logging::error(line);
  else if (level & G_LOG_LEVEL_WARNING) logging::warn(line);
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) logging::info(line);
  else logging::debug(line);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void register_logging(bridge::Registry& registry, const Environment& env) {
  logging::init(env.log_dir);
  static bool writer_installed = false;  // GLib allows setting the writer only once
  if (!writer_installed) {
    g_log_set_writer_func(write_glib, nullptr, nullptr);
    writer_installed = true;
  }
  register_log_write(registry);
}

}  // namespace velmora::services
