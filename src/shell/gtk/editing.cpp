// The editing services a writer expects of the web view, which WebKitGTK
// leaves off or gives in a browser's form: spell checking in the user's
// languages, and an editor's context menu everywhere (spelling suggestions,
// Undo, Redo, Cut, Copy, Paste, Select All) in place of the browser's one
// (Back, Reload, Inspect and the like).
//
// Undo and Redo are the page's own: it keeps one history per page, so that an
// undo never reaches into a page that is no longer on screen. The page tells
// the host whether each has something to do (bridge.js `editState`), and the
// menu's choice goes back to the page (`onEditCommand`).
#include <string>
#include <vector>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

// The channel of `editState` in bridge.js: posts {undo, redo}.
constexpr const char* kEditChannel = "ideaweaveEditing";

// Dictionary used when none of the locale's languages has one.
constexpr const char* kFallbackLanguage = "en_US";

constexpr const char* kEditCommandCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.onEditCommand === 'function') h.onEditCommand(name);"
    "return true;";

// The locale's languages as dictionary names, most wanted first: "de_AT.UTF-8"
// gives "de_AT" and "de"; the C locale gives none.
std::vector<std::string> localeLanguages() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    const std::string language(*name);
    if (language.find_first_of(".@") != std::string::npos) continue;
    if (language == "C" || language == "POSIX") continue;
    out.push_back(language);
  }
  return out;
}

void setLanguages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

// WebKit keeps only the languages that have a dictionary (Enchant finds the
// system's hunspell ones); when none is left, English.
void enableSpelling(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  setLanguages(context, localeLanguages());
  const gchar* const* chosen = webkit_web_context_get_spell_checking_languages(context);
  if (!chosen || !*chosen) setLanguages(context, {kFallbackLanguage});
}

void onEditState(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!isOwnUri(*host, webkit_web_view_get_uri(host->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  JSCValue* undo = jsc_value_object_get_property(value, "undo");
  JSCValue* redo = jsc_value_object_get_property(value, "redo");
  host->canUndo = jsc_value_to_boolean(undo);
  host->canRedo = jsc_value_to_boolean(redo);
  g_object_unref(undo);
  g_object_unref(redo);
}

void onPageCommand(GSimpleAction* action, GVariant*, gpointer data) {
  callHook(*static_cast<Host*>(data), kEditCommandCall,
           HookArguments().text("name", g_action_get_name(G_ACTION(action))));
}

void onSelectAll(GSimpleAction*, GVariant*, gpointer data) {
  webkit_web_view_execute_editing_command(static_cast<Host*>(data)->view,
                                          WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

// An entry of our own, enabled or not, doing `activate` (none: never).
WebKitContextMenuItem* ownItem(Host& host, const char* name, std::string_view label, bool enabled,
                               void (*activate)(GSimpleAction*, GVariant*, gpointer)) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_simple_action_set_enabled(action, enabled && activate);
  if (activate) g_signal_connect(action, "activate", G_CALLBACK(activate), &host);
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), std::string(label).c_str(), nullptr);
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
// then Undo and Redo, then Cut, Copy and Paste, then Select All. WebKit's own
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

void provideEditing(Host& host, WebKitWebContext* context, WebKitUserContentManager* content) {
  enableSpelling(context);
  webkit_user_content_manager_register_script_message_handler(content, kEditChannel);
  const std::string signal = std::string("script-message-received::") + kEditChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onEditState), &host);
}

void editingMenu(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &host);
}

}  // namespace shell::gtk
