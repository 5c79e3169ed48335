// The standard menu bar of a desktop application. Edit entries run the web view's own
// editing commands; their shortcuts are shown but left to the web view, so pages still see
// the keys (a text field's Ctrl+Z is the field's undo). The app's own entries (new chat, the
// command palette, the screens...) are shown with the page's keys too: the page owns those keys
// and knows when the caret is in a text field; choosing the entry sends its action to the page.

#include "shell/webkit_parts.hpp"

namespace velmora::shell {
namespace {

// One per menu bar, handed to the item handlers as their data pointer. It owns neither the window
// nor the view; the window owns it (see build_menu_bar), so the items can use it as long as that
// window lives.
struct MenuContext {
  GtkWindow* window;
  WebKitWebView* view;
  std::string name, version;
  // Starts false and is flipped by toggle_fullscreen, so the first use of that entry asks for full
  // screen and the second leaves it.
  bool fullscreen = false;
};

// Returns the submenu rather than the bar's item, because the callers go on to append entries to
// it. An underscore in the label marks the Alt key letter: "_File" opens with Alt+F.
GtkWidget* add_menu(GtkWidget* bar, const char* label) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

// The accel text is only drawn beside the label. No accelerator group is involved, so the key
// press is not caught here and travels on to the web view. A null accel leaves the label without a
// shortcut.
GtkWidget* add_item(GtkWidget* menu, const char* label, const char* accel, GCallback on_activate, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (accel != nullptr) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel, &key, &mods);
    // A menu item made from a label text holds a GtkAccelLabel as its child, and that label can
    // show a key without any binding behind it.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }
  g_signal_connect(item, "activate", on_activate, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// The counterpart of add_item's accel text: here the key really is caught, for the whole window,
// and emits "activate" on the item, so key and click run the same handler. GTK_ACCEL_VISIBLE draws
// the shortcut too, which is why bound items pass a null accel to add_item.
void bind(GtkWidget* item, GtkAccelGroup* group, const char* accel) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accel, &key, &mods);
  gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// The command is a template argument, so each one gets its own plain function for GTK to call and
// the data pointer stays free for the MenuContext.
template <const char* Command>
void edit(GtkMenuItem*, gpointer data) {
  webkit_web_view_execute_editing_command(static_cast<MenuContext*>(data)->view, Command);
}

// Named arrays, because a string literal cannot be a template argument while an array with static
// storage can.
constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// One of the page's shortcut actions, as the page's keys would run it. Names are fixed here,
// never taken from outside, so the script is always this one line.
void send_action(WebKitWebView* view, const char* action) {
  // The name is pasted in unescaped, so it must hold no quote or backslash. "go:/feed" arrives at
  // the page as detail.action equal to "go:/feed".
  const std::string script =
      std::string("window.dispatchEvent(new CustomEvent(\"velmora:menu\", { detail: { action: \"") + action + "\" } }));";
  // The length -1 means the script ends at its NUL. With no callback given, the script's result
  // and its errors go unnoticed here.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

struct PageAction {
  const char* label;
  const char* accel;
  const char* action;
};

// One handler serves all page entries. Its data pointer is taken by the context, so the action
// name travels on the item itself, under the key add_page_actions sets.
void page_action(GtkMenuItem* item, gpointer data) {
  const auto* action = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmora-action"));
  if (action != nullptr) send_action(static_cast<MenuContext*>(data)->view, action);
}

void add_page_actions(GtkWidget* menu, std::initializer_list<PageAction> actions, MenuContext* context) {
  for (const auto& entry : actions) {
    GtkWidget* item = add_item(menu, entry.label, entry.accel, G_CALLBACK(page_action), context);
    // The action names are string literals, alive as long as the program.
    g_object_set_data(G_OBJECT(item), "velmora-action", const_cast<char*>(entry.action));
  }
}

// Asks for a close just as the title bar's button does, so the window's delete-event handlers run
// and may refuse. Both Quit and Close Window end up here.
void close_window(GtkMenuItem*, gpointer data) { gtk_window_close(static_cast<MenuContext*>(data)->window); }

void minimize(GtkMenuItem*, gpointer data) { gtk_window_iconify(static_cast<MenuContext*>(data)->window); }

// Asks the window for its state each time, so it also works after the user has maximized it by
// other means.
void toggle_maximize(GtkMenuItem*, gpointer data) {
  GtkWindow* window = static_cast<MenuContext*>(data)->window;
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
}

void toggle_fullscreen(GtkMenuItem*, gpointer data) {
  auto* menu = static_cast<MenuContext*>(data);
  menu->fullscreen = !menu->fullscreen;
  if (menu->fullscreen) gtk_window_fullscreen(menu->window);
  else gtk_window_unfullscreen(menu->window);
}

void about(GtkMenuItem*, gpointer data) {
  auto* menu = static_cast<MenuContext*>(data);
  // Property names and values come in pairs, and the closing nullptr ends the list; a new pair has
  // to go before it.
  gtk_show_about_dialog(menu->window, "program-name", menu->name.c_str(), "version", menu->version.c_str(), "comments",
                        "Desktop client for the Velmora business-analytics agent", nullptr);
}

}  // namespace

// Call it once per window: a second call would replace the "velmora-menu" data and free the
// context that the first bar's items still point to. The bar comes back unparented, for the caller
// to place.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const std::string& product_name, const std::string& version) {
  auto* context = new MenuContext{window, view, product_name, version};
  g_object_set_data_full(G_OBJECT(window), "velmora-menu", context, [](gpointer p) { delete static_cast<MenuContext*>(p); });
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accels);
  // The window now holds its own reference, so accels stays valid for the bind calls below.
  g_object_unref(accels);

  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app = add_menu(bar, product_name.c_str());
  add_item(app, ("About " + product_name).c_str(), nullptr, G_CALLBACK(about), context);
  add_separator(app);
  bind(add_item(app, ("Quit " + product_name).c_str(), nullptr, G_CALLBACK(close_window), context), accels, "<Control>q");

  GtkWidget* file = add_menu(bar, "_File");
  add_page_actions(file, {{"_New Chat", "<Shift><Control>o", "new-chat"}}, context);
  add_separator(file);
  bind(add_item(file, "_Close Window", nullptr, G_CALLBACK(close_window), context), accels, "<Control>w");

  GtkWidget* edit_menu = add_menu(bar, "_Edit");
  add_item(edit_menu, "_Undo", "<Control>z", G_CALLBACK(edit<kUndo>), context);
  add_item(edit_menu, "_Redo", "<Shift><Control>z", G_CALLBACK(edit<kRedo>), context);
  add_separator(edit_menu);
  add_item(edit_menu, "Cu_t", "<Control>x", G_CALLBACK(edit<kCut>), context);
  add_item(edit_menu, "_Copy", "<Control>c", G_CALLBACK(edit<kCopy>), context);
  add_item(edit_menu, "_Paste", "<Control>v", G_CALLBACK(edit<kPaste>), context);
  add_item(edit_menu, "Select _All", "<Control>a", G_CALLBACK(edit<kSelectAll>), context);
  add_separator(edit_menu);
  // "slash" and "Escape" are GDK key names without a modifier. They must stay display-only: bound
  // to the window, they would take keys the page needs while someone is typing.
  add_page_actions(edit_menu,
                   {{"Copy _Last Answer", "<Shift><Control>c", "copy-last-answer"},
                    {"_Focus Message Box", "slash", "focus-composer"},
                    {"_Stop Answer", "Escape", "stop-answer"}},
                   context);

  GtkWidget* view_menu = add_menu(bar, "_View");
  add_page_actions(view_menu, {{"Command _Palette", "<Control>k", "command-palette"}}, context);
  add_separator(view_menu);
  // The action after "go:" is a path in the page, so choosing Data sends "go:/data".
  add_page_actions(view_menu,
                   {{"_Chat", "<Control>1", "go:/"},
                    {"AI _Feed", "<Control>2", "go:/feed"},
                    {"_History", "<Control>3", "go:/sessions"},
                    {"_Data", "<Control>4", "go:/data"},
                    {"_Knowledge", "<Control>5", "go:/knowledge"},
                    {"_Integrations", "<Control>6", "go:/integrations"},
                    {"_Reports", "<Control>7", "go:/reports"},
                    {"_Settings", "<Control>8", "go:/settings"}},
                   context);
  add_separator(view_menu);
  bind(add_item(view_menu, "Toggle _Full Screen", nullptr, G_CALLBACK(toggle_fullscreen), context), accels, "F11");

  GtkWidget* window_menu = add_menu(bar, "_Window");
  add_item(window_menu, "_Minimize", nullptr, G_CALLBACK(minimize), context);
  add_item(window_menu, "_Zoom", nullptr, G_CALLBACK(toggle_maximize), context);

  GtkWidget* help = add_menu(bar, "_Help");
  add_page_actions(help, {{"_Keyboard Shortcuts", "<Control>slash", "shortcut-help"}}, context);
  return bar;
}

}  // namespace velmora::shell
