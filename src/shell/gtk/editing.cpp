// The editor's context menu everywhere (spelling suggestions, the page's own
// ways to use selected words, Undo, Redo, Cut, Copy, Paste, Select All) in
// place of the browser's one (Back, Reload, Inspect and the like).
//
// Undo and Redo are the page's own: it keeps one history per page, so that an
// undo never reaches into a page that is no longer on screen. So are "New
// page from selection…" and "Link to existing page…". The page tells the host
// whether Undo and Redo have something to do and whether its editor holds
// selected words (bridge.js `editState`), and the menu's choice goes back to
// the page (`onEditCommand`).
#include <string>
#include <vector>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

// The channel of `editState` in bridge.js: posts {undo, redo, selection}.
constexpr const char* kEditChannel = "ideaweaveEditing";

constexpr const char* kEditCommandCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.onEditCommand === 'function') h.onEditCommand(name);"
    "return true;";

bool flag(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const bool set = jsc_value_to_boolean(value);
  g_object_unref(value);
  return set;
}

void onEditState(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!isOwnUri(*host, webkit_web_view_get_uri(host->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  host->canUndo = flag(value, "undo");
  host->canRedo = flag(value, "redo");
  host->hasSelection = flag(value, "selection");
  for (const auto& action : host->selectionActions) {
    if (action) g_simple_action_set_enabled(action.get(), host->hasSelection);
  }
}

void onPageCommand(GSimpleAction* action, GVariant*, gpointer data) {
  callHook(*static_cast<Host*>(data), kEditCommandCall,
           HookArguments().text("name", g_action_get_name(G_ACTION(action))));
}

void onSelectAll(GSimpleAction*, GVariant*, gpointer data) {
  webkit_web_view_execute_editing_command(static_cast<Host*>(data)->view,
                                          WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

// An entry of our own, enabled or not, doing `activate` (none: never). Its
// action is also kept in `keepIn`, when given.
WebKitContextMenuItem* ownItem(Host& host, const char* name, std::string_view label, bool enabled,
                               void (*activate)(GSimpleAction*, GVariant*, gpointer),
                               std::unique_ptr<GSimpleAction, Unref>* keepIn = nullptr) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_simple_action_set_enabled(action, enabled && activate);
  if (activate) g_signal_connect(action, "activate", G_CALLBACK(activate), &host);
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), std::string(label).c_str(), nullptr);
  if (keepIn) keepIn->reset(G_SIMPLE_ACTION(g_object_ref(action)));
  g_object_unref(action);
  return item;
}

bool isSpelling(WebKitContextMenuAction action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS ||
         action == WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND;
}

bool isSpellingChoice(WebKitContextMenuAction action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING ||
         action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING;
}

// The menu WebKit offers, rebuilt: its spelling entries where it has them,
// then the page's New page and Link entries for selected words (enabled
// while the editor holds some, also when the right click itself selected a
// misspelt word, which the page reports after the menu is up), then Undo and
// Redo, then Cut, Copy and Paste, then Select All. WebKit's own
// Cut, Copy, Paste and Select All are kept where it offers them, since it
// knows whether they apply; where it does not, ours stand in their place, off
// (Select All always works). Everything else goes.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) {
  Host& host = *static_cast<Host*>(data);
  std::vector<WebKitContextMenuItem*> guesses, choices;
  WebKitContextMenuItem* cut = nullptr;
  WebKitContextMenuItem* copy = nullptr;
  WebKitContextMenuItem* paste = nullptr;
  WebKitContextMenuItem* selectAll = nullptr;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    WebKitContextMenuItem** slot = action == WEBKIT_CONTEXT_MENU_ACTION_CUT          ? &cut
                                   : action == WEBKIT_CONTEXT_MENU_ACTION_COPY       ? &copy
                                   : action == WEBKIT_CONTEXT_MENU_ACTION_PASTE      ? &paste
                                   : action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL ? &selectAll
                                                                                     : nullptr;
    if (slot && !*slot) *slot = WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item));
    else if (isSpelling(action)) guesses.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    else if (isSpellingChoice(action)) choices.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }
  webkit_context_menu_remove_all(menu);

  // The menu sinks a new item's floating reference, or adds its own to one
  // taken from WebKit's menu above, whose reference is then ours to drop.
  const auto add = [menu](WebKitContextMenuItem* item) {
    const bool taken = !g_object_is_floating(item);
    webkit_context_menu_append(menu, item);
    if (taken) g_object_unref(item);
  };
  const auto separate = [&] { add(webkit_context_menu_item_new_separator()); };
  for (WebKitContextMenuItem* item : guesses) add(item);
  if (!guesses.empty()) separate();
  for (WebKitContextMenuItem* item : choices) add(item);
  if (!choices.empty()) separate();
  add(ownItem(host, "newPageFromSelection", texts::kMenuNewPage, host.hasSelection, onPageCommand,
              &host.selectionActions[0]));
  add(ownItem(host, "linkToExistingPage", texts::kMenuLinkPage, host.hasSelection, onPageCommand,
              &host.selectionActions[1]));
  separate();
  add(ownItem(host, "undo", texts::kMenuUndo, host.canUndo, onPageCommand));
  add(ownItem(host, "redo", texts::kMenuRedo, host.canRedo, onPageCommand));
  separate();
  add(cut ? cut : ownItem(host, "cut", texts::kMenuCut, false, nullptr));
  add(copy ? copy : ownItem(host, "copy", texts::kMenuCopy, false, nullptr));
  add(paste ? paste : ownItem(host, "paste", texts::kMenuPaste, false, nullptr));
  separate();
  add(selectAll ? selectAll : ownItem(host, "select-all", texts::kMenuSelectAll, true, onSelectAll));
  return FALSE;
}

}  // namespace

void provideEditing(Host& host, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, kEditChannel);
  const std::string signal = std::string("script-message-received::") + kEditChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onEditState), &host);
}

void editingMenu(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &host);
}

}  // namespace shell::gtk
