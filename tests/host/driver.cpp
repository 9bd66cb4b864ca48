// Test driver for the real host: the program's own application and shell, plus
// a line protocol so that a test can drive the page in the real web view. It
// runs the shell through the GTK backend (shell/gtk/host.h), which shows it
// the web view and the bridge's key once they exist.
//
// stdin, one JSON object a line:
//   {"id":1,"op":"eval","js":"<async function body>"}  -> {"id":1,"ok":true,"value":…}
//   {"id":2,"op":"close"}            closes the window through the normal path
//   {"id":3,"op":"origin"}           -> the window's origin on the screen {x,y}
//   {"id":4,"op":"snapshot","path":"/tmp/x.png"}
//   {"id":4,"op":"snapshot","region":{"x":0,"y":0,"w":10,"h":10}}
//                                    -> also (or only) that part of the view as
//                                    {w,h,rgb}: base64, three bytes a pixel
//   {"id":8,"op":"menu"}             -> the context menu on screen, or null:
//                                    [{label, enabled}], label "-" a separator
//   {"id":5,"op":"loadHtml","html":"…","base":"https://elsewhere.example/"}
//   {"id":6,"op":"uri"}              -> the web view's current address
//   {"id":7,"op":"chooseFile","path":"/tmp/in.json"}  the next file chooser
//                                    picks this file (or cancels, with no path)
//   {"id":8,"op":"bridgeKey"}        -> the key the bridge's calls carry, so
//                                    that a test can forge calls that have it
//   {"id":9,"op":"hide"}             hides the window
//   {"id":10,"op":"visible"}         -> whether the window is shown
//   {"id":11,"op":"widgets"}         -> what the host itself shows, besides the
//                                    page: {page: whether the web view is on
//                                    screen, widgets: [{kind: "text"|"button",
//                                    text, focused, default, x, y}]}, in the
//                                    order they are laid out, x and y the middle
//                                    of each on the screen
//   {"id":12,"op":"windowShot","path":"/tmp/w.png"}  the window as GTK draws it
// (With DRIVER_DRAG_SOURCE=<file> it is a window to drag that file from.)
//   {"id":12,"op":"windowShot","region":{"x":0,"y":0,"w":10,"h":10}}
//                                    -> also (or only) that part of it, as
//                                    snapshot gives it: what is on screen, where
//                                    snapshot paints the page afresh
//   {"id":13,"op":"screenShot","path":"/tmp/s.png"}  the whole screen, menus
//                                    and dialogs over the window included
//   {"id":14,"op":"saveDialog"}      -> the save dialog on screen, or null:
//                                    {title, folder, name, confirmOverwrite,
//                                    modal, forWindow: whether it belongs to
//                                    the main window}
//   {"id":15,"op":"answerSave","path":"/tmp/out/x.json"}  the save dialog
//                                    on screen saves there (or is cancelled,
//                                    with no path), as its buttons do
//   {"id":16,"op":"spellingLanguages"}  -> the languages the web view checks in
//   {"id":17,"op":"toolkitDark"}     -> whether GTK is asked for its dark look
//   {"id":18,"op":"moveClock","by":ms}  the page history's clock runs `by`
//                                    milliseconds ahead of the system's from
//                                    now on (0: the system's own again)
// With DRIVER_TAMPER=1 in the environment the document is served with one
// character of its script changed and the policy unchanged; with
// DRIVER_UNRESPONSIVE_MS a closing window gives up on a silent page sooner;
// DRIVER_START_SCRIPT is a script run in the top frame before the page's own
// on every load (a benchmark's probe).
// stdout: the answers, {"event":"loaded"} each time a page load finishes,
// {"event":"pageError","message":"…"} for each error the page did not catch, and
// {"event":"policy","kind":"navigation"|"new-window"|"response","uri":"…"} each
// time the web view asks whether to go somewhere, before the host decides (it
// decides at once, so a request sent after the event sees the decision made).
// The exit status is the program's own; once stdin is closed the driver ends
// at once, with status 0.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "main/app.h"
#include "shell/gtk/host.h"
#include "store/history.h"

namespace {

using nlohmann::json;

// The backend's record of the window, while the shell runs.
const shell::gtk::Host* gHost = nullptr;
WebKitWebView* gView = nullptr;
std::string gNextFile;  // what the next file chooser picks; empty: cancel

void emit(const json& j) {
  std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

void onEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    emit({{"id", id}, {"ok", false}, {"error", error ? error->message : "failed"}});
    if (error) g_error_free(error);
    return;
  }
  // The page's JSON text goes on as it stands, on its one line: it may hold
  // what JSON writes but no UTF-8 string can (a lone surrogate, as "\ud83d",
  // where a long text was cut short), which a parse here would refuse, and
  // the answer would never reach the harness.
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  g_object_unref(value);
  std::string answer = json({{"id", id}, {"ok", true}}).dump();
  answer.pop_back();  // the closing brace
  answer += ",\"value\":";
  answer += text ? text : "null";
  answer += '}';
  g_free(text);
  std::cout << answer << std::endl;
}

// The pixels of a part of an image surface, three bytes (R, G, B) each.
json region(cairo_surface_t* surface, const json& r) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int x0 = std::max(0, r.value("x", 0)), y0 = std::max(0, r.value("y", 0));
  const int w = std::max(0, std::min(r.value("w", 0), width - x0));
  const int h = std::max(0, std::min(r.value("h", 0), height - y0));
  std::string rgb;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      rgb += static_cast<char>((pixel >> 16) & 0xff);
      rgb += static_cast<char>((pixel >> 8) & 0xff);
      rgb += static_cast<char>(pixel & 0xff);
    }
  }
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(rgb.data()), rgb.size());
  json out = {{"w", w}, {"h", h}, {"rgb", encoded}};
  g_free(encoded);
  return out;
}

void onSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<json*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  bool ok = surface != nullptr;
  json answer = {{"id", (*request)["id"]}};
  if (ok && request->contains("path")) {
    ok = cairo_surface_write_to_png(surface, (*request)["path"].get<std::string>().c_str()) ==
         CAIRO_STATUS_SUCCESS;
  }
  if (ok && request->contains("region")) answer["value"] = region(surface, (*request)["region"]);
  if (surface) cairo_surface_destroy(surface);
  if (error) g_error_free(error);
  answer["ok"] = ok;
  emit(answer);
  delete request;
}

// The entries of the menu that is on screen (GTK shows a context menu in a
// popup window of its own), or null when none is.
json shownMenu() {
  json entries = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && entries.is_null(); l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (!gtk_widget_get_mapped(window)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (!child || !GTK_IS_MENU(child)) continue;
    entries = json::array();
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      GtkWidget* item = GTK_WIDGET(i->data);
      if (!gtk_widget_get_visible(item)) continue;
      const char* label =
          GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      entries.push_back({{"label", label ? label : ""}, {"enabled", gtk_widget_is_sensitive(item) == TRUE}});
    }
    g_list_free(items);
  }
  g_list_free(windows);
  return entries;
}

// The save dialog on screen, or null.
GtkFileChooserDialog* shownSaveDialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && !found; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
        gtk_file_chooser_get_action(GTK_FILE_CHOOSER(l->data)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      found = GTK_FILE_CHOOSER_DIALOG(l->data);
    }
  }
  g_list_free(windows);
  return found;
}

json saveDialogState() {
  GtkFileChooserDialog* dialog = shownSaveDialog();
  if (!dialog) return nullptr;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  json state = {{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                {"folder", folder ? folder : ""},
                {"name", name ? name : ""},
                {"confirmOverwrite",
                 gtk_file_chooser_get_do_overwrite_confirmation(chooser) == TRUE},
                {"modal", gtk_window_get_modal(GTK_WINDOW(dialog)) == TRUE},
                {"forWindow", gtk_window_get_transient_for(GTK_WINDOW(dialog)) ==
                                  GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(gView)))}};
  g_free(folder);
  g_free(name);
  return state;
}

// Answers the save dialog on screen: saves at `path`, or cancels when it is
// empty. False when none is shown.
bool answerSave(const std::string& path) {
  GtkFileChooserDialog* dialog = shownSaveDialog();
  if (!dialog) return false;
  if (path.empty()) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return true;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
  g_free(folder);
  g_free(name);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

// The whole screen, as the display shows it, into a PNG file.
bool drawScreen(const std::string& path) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  const bool ok = shot && gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  if (shot) g_object_unref(shot);
  return ok;
}

json spellingLanguages() {
  json languages = json::array();
  const gchar* const* checked =
      webkit_web_context_get_spell_checking_languages(webkit_web_view_get_context(gView));
  for (const gchar* const* l = checked; l && *l; ++l) languages.push_back(*l);
  return languages;
}

bool toolkitDark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark == TRUE;
}

// The widget's middle on the screen.
json middle(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  gtk_widget_translate_coordinates(widget, top, a.width / 2, a.height / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return {{"x", ox + x}, {"y", oy + y}};
}

// The texts and buttons on screen inside `widget`, internal children
// included (a dialog's own box), the labels of buttons as buttons.
void collect(GtkWidget* widget, json& out) {
  if (!gtk_widget_get_mapped(widget) || WEBKIT_IS_WEB_VIEW(widget)) return;
  if (GTK_IS_BUTTON(widget)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    const char* text = child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child))
                                                    : gtk_button_get_label(GTK_BUTTON(widget));
    json entry = {{"kind", "button"}, {"text", text ? text : ""},
                  {"focused", gtk_widget_has_focus(widget) == TRUE},
                  {"default", gtk_widget_has_default(widget) == TRUE}};
    entry.update(middle(widget));
    out.push_back(entry);
    return;
  }
  if (GTK_IS_LABEL(widget)) {
    json entry = {{"kind", "text"}, {"text", gtk_label_get_text(GTK_LABEL(widget))}};
    entry.update(middle(widget));
    out.push_back(entry);
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer o) { collect(child, *static_cast<json*>(o)); }, &out);
  }
}

json shownWidgets() {
  json widgets = json::array();
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) collect(GTK_WIDGET(l->data), widgets);
  g_list_free(windows);
  return {{"page", gtk_widget_get_mapped(GTK_WIDGET(gView)) == TRUE}, {"widgets", widgets}};
}

// The window as GTK draws it, into a PNG file and/or as the pixels of a part.
json drawWindow(const json& request) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(gView));
  const int w = gtk_widget_get_allocated_width(window);
  const int h = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  json answer = {{"id", request.value("id", 0)}, {"ok", true}};
  if (request.contains("path")) {
    answer["ok"] = cairo_surface_write_to_png(surface, request["path"].get<std::string>().c_str()) ==
                   CAIRO_STATUS_SUCCESS;
  }
  if (request.contains("region")) answer["value"] = region(surface, request["region"]);
  cairo_surface_destroy(surface);
  return answer;
}

void handle(const json& request) {
  const int id = request.value("id", 0);
  const std::string op = request.value("op", "");
  if (op == "eval") {
    const std::string js = request.value("js", "");
    webkit_web_view_call_async_javascript_function(gView, js.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, onEvaluated,
                                                   GINT_TO_POINTER(id));
  } else if (op == "moveClock") {
    const std::int64_t by = request.value("by", static_cast<std::int64_t>(0));
    if (by == 0) {
      history::setClock(nullptr);
    } else {
      history::setClock([by] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               by;
      });
    }
    emit({{"id", id}, {"ok", true}});
  } else if (op == "close") {
    emit({{"id", id}, {"ok", true}});
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(gView))));
  } else if (op == "origin") {
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(gView)), &x, &y);
    emit({{"id", id}, {"ok", true}, {"value", {{"x", x}, {"y", y}}}});
  } else if (op == "snapshot") {
    webkit_web_view_get_snapshot(gView, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot,
                                 new json(request));
  } else if (op == "loadHtml") {
    webkit_web_view_load_html(gView, request.value("html", "").c_str(),
                              request.value("base", "").c_str());
    emit({{"id", id}, {"ok", true}});
  } else if (op == "chooseFile") {
    gNextFile = request.value("path", "");
    emit({{"id", id}, {"ok", true}});
  } else if (op == "bridgeKey") {
    emit({{"id", id}, {"ok", true}, {"value", gHost->bridgeKey}});
  } else if (op == "menu") {
    emit({{"id", id}, {"ok", true}, {"value", shownMenu()}});
  } else if (op == "hide") {
    gtk_widget_hide(gtk_widget_get_toplevel(GTK_WIDGET(gView)));
    emit({{"id", id}, {"ok", true}});
  } else if (op == "visible") {
    emit({{"id", id}, {"ok", true}, {"value", static_cast<bool>(gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(gView))))}});
  } else if (op == "widgets") {
    emit({{"id", id}, {"ok", true}, {"value", shownWidgets()}});
  } else if (op == "windowShot") {
    emit(drawWindow(request));
  } else if (op == "screenShot") {
    emit({{"id", id}, {"ok", drawScreen(request.value("path", ""))}});
  } else if (op == "saveDialog") {
    emit({{"id", id}, {"ok", true}, {"value", saveDialogState()}});
  } else if (op == "answerSave") {
    const bool answered = answerSave(request.value("path", ""));
    emit({{"id", id}, {"ok", answered}, {"error", answered ? "" : "no save dialog is shown"}});
  } else if (op == "spellingLanguages") {
    emit({{"id", id}, {"ok", true}, {"value", spellingLanguages()}});
  } else if (op == "toolkitDark") {
    emit({{"id", id}, {"ok", true}, {"value", toolkitDark()}});
  } else if (op == "uri") {
    const char* uri = webkit_web_view_get_uri(gView);
    emit({{"id", id}, {"ok", true}, {"value", uri ? uri : ""}});
  } else {
    emit({{"id", id}, {"ok", false}, {"error", "unknown op"}});
  }
}

// Once stdin is closed (the test that drove this process has ended, or was
// killed) the driver ends too, at once: nobody is left to ask it anything,
// and a watch on a closed pipe would fire for ever.
[[noreturn]] void inputClosed() {
  std::fflush(stdout);
  std::_Exit(0);
}

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (!(condition & G_IO_IN)) inputClosed();
  for (;;) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) inputClosed();
    if (status != G_IO_STATUS_NORMAL || !line) break;
    json request = json::parse(line, nullptr, false);
    g_free(line);
    if (request.is_discarded()) emit({{"ok", false}, {"error", "unreadable request"}});
    else handle(request);
    if (!(g_io_channel_get_buffer_condition(channel) & G_IO_IN)) break;
  }
  return G_SOURCE_CONTINUE;
}

gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  if (gNextFile.empty()) {
    webkit_file_chooser_request_cancel(request);
  } else {
    const char* files[] = {gNextFile.c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
  }
  emit({{"event", "fileChooser"}});
  return TRUE;
}

// An emission hook runs before every handler, also when the host's own
// handler ends the emission by refusing.
gboolean onPolicyAsked(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
  const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
  WebKitURIRequest* request = nullptr;
  const char* kind = "response";
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  } else {
    kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new-window" : "navigation";
    request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  }
  emit({{"event", "policy"}, {"kind", kind}, {"uri", webkit_uri_request_get_uri(request)}});
  return TRUE;  // stay hooked
}

// Errors the page does not catch reach the test as events: a script run
// before the page's own keeps the channel, whatever the page does later.
constexpr const char* kErrorChannel = "driverPageErrors";
constexpr const char* kErrorProbe = R"js((() => {
  const channel = window.webkit.messageHandlers.driverPageErrors;
  const report = (what) => channel.postMessage(String(what));
  const where = (error) => (error && error.stack ? ' at ' + error.stack.replace(/\s+/g, ' ') : '');
  window.addEventListener('error', (e) => report(e.message + where(e.error)));
  window.addEventListener('unhandledrejection', (e) => report('unhandled rejection: ' + String(e.reason) + where(e.reason)));
})();)js";

void onPageError(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  emit({{"event", "pageError"}, {"message", text ? text : ""}});
  g_free(text);
}

void addScript(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) emit({{"event", "loaded"}});
}

}  // namespace

// With DRIVER_DRAG_SOURCE=<file>, the driver is instead a small window of
// another process from which a test drags that file (as a file manager
// offers one: text/uri-list) onto the app's window.
void offerDraggedFile(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer file) {
  gchar* uri = g_filename_to_uri(static_cast<const char*>(file), nullptr, nullptr);
  gchar* list[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, list);
  g_free(uri);
}

int runDragSource(const char* path) {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), 1400, 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("file"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(offerDraggedFile), const_cast<char*>(path));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  std::printf("{\"event\":\"ready\"}\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

int main() {
  if (const char* file = g_getenv("DRIVER_DRAG_SOURCE")) return runDragSource(file);
  shell::App app = app::makeApp();
  if (g_getenv("DRIVER_TAMPER")) {
    app.requests = [serve = app.requests](std::string_view path) {
      shell::Response r = serve(path);
      const auto at = r.body.find("'use strict';");
      if (at != std::string::npos) r.body.replace(at, 13, "'use strict' ;");
      return r;
    };
  }
  if (const char* ms = g_getenv("DRIVER_UNRESPONSIVE_MS")) app.config.unresponsiveMs = std::atoi(ms);
  return shell::gtk::run(app, [](shell::gtk::Host& host) {
    gHost = &host;
    gView = host.view;
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(gView), TRUE);
    g_signal_connect(gView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, onPolicyAsked,
                               nullptr, nullptr);
    g_signal_connect(gView, "run-file-chooser", G_CALLBACK(onFileChooser), nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(gView);
    webkit_user_content_manager_register_script_message_handler(content, kErrorChannel);
    g_signal_connect(content, (std::string("script-message-received::") + kErrorChannel).c_str(),
                     G_CALLBACK(onPageError), nullptr);
    addScript(content, kErrorProbe);
    if (const char* probe = g_getenv("DRIVER_START_SCRIPT")) addScript(content, probe);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
  });
}
