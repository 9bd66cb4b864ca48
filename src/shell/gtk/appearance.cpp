// The toolkit's own parts of the window (the context menu, the list a
// <select> opens, the save dialog) in the page's theme, which the page keeps
// itself: it says which one it shows (bridge.js `themeChanged`), and GTK's
// dark variant is asked for or not. (WebKit then reports the same to the
// page's `prefers-color-scheme`, which the page reads only when it has no
// theme of its own.)
#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

// The channel of `themeChanged` in bridge.js: posts {dark}.
constexpr const char* kAppearanceChannel = "ideaweaveAppearance";

void onTheme(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!isOwnUri(*host, webkit_web_view_get_uri(host->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  JSCValue* dark = jsc_value_object_get_property(value, "dark");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               jsc_value_to_boolean(dark), nullptr);
  g_object_unref(dark);
}

}  // namespace

void followPageTheme(Host& host, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, kAppearanceChannel);
  const std::string signal = std::string("script-message-received::") + kAppearanceChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onTheme), &host);
}

}  // namespace shell::gtk
