#pragma once
// Pieces of the shell shared between its platform files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "bridge/permission_set.hpp"

namespace velmora::shell {

/// Serves velmora://localhost/ from the embedded table. The table outlives the context.
void register_app_scheme(WebKitWebContext* context, const assets::EmbeddedAssetTable& table);

/// Connects the "velmora" script-message handler of `manager` to the dispatcher; messages
/// are attributed to the page currently shown in `view`. The dispatcher outlives both.
void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const bridge::Dispatcher& dispatcher,
                    const std::string& window_label);

/// The view print_page_to_pdf prints (the window's only view).
void set_printed_view(WebKitWebView* view);

/// The standard menu bar: the application menu, File, Edit, View, Window, Help.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const std::string& product_name, const std::string& version);

}  // namespace velmora::shell
