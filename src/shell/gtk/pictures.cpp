// Pictures between the page and the desktop: what the system clipboard holds
// for a paste the web view brought nothing of (the page's service
// `clipboardPaste`: the web view hands a page's paste no image data of the
// desktop's clipboard, nor text offered only in X's own forms), a stored picture
// put on it (`copyPicture`), and picture files dropped on the window, which
// the host takes and hands the page as bytes, never as files.
#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/picture_check.h"
#include "main/picture_commands.h"
#include "shell/gtk/host.h"
#include "texts/texts.h"
#include "util/base64.h"

namespace shell::gtk {
namespace {

constexpr const char* kPictureTypes[] = {"image/png", "image/jpeg", "image/webp", "image/gif"};
// A dropped file larger than this is not read: the page says it is too large.
constexpr gsize kReadLimit = app::kPictureMaxBytes + 1;

bool offersFiles(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uris = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uris) return true;
  }
  return false;
}

// One dropped file as the page gets it: {name, data} (base64), or {name,
// size} when it is too large to be read, or {name, error}.
nlohmann::json droppedFile(const char* uri) {
  GFile* file = g_file_new_for_uri(uri);
  gchar* base = g_file_get_basename(file);
  nlohmann::json out = {{"name", base ? base : ""}};
  g_free(base);
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (info && static_cast<gsize>(g_file_info_get_size(info)) >= kReadLimit) {
    out["size"] = g_file_info_get_size(info);
  } else if (info) {
    gchar* bytes = nullptr;
    gsize length = 0;
    if (g_file_load_contents(file, nullptr, &bytes, &length, nullptr, &error)) {
      out["data"] = util::base64Encode(std::string_view(bytes, length));
      g_free(bytes);
    }
  }
  if (error) {
    out["error"] = error->message;
    g_error_free(error);
  }
  if (info) g_object_unref(info);
  g_object_unref(file);
  return out;
}

gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gdk_drag_status(context, offersFiles(context) ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  if (offersFiles(context)) {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  } else {
    gtk_drag_finish(context, FALSE, FALSE, time);
  }
  return TRUE;
}

void onDragData(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                guint time, gpointer user) {
  if (gtk_drag_get_source_widget(context) != nullptr) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Host& host = *static_cast<Host*>(user);
  nlohmann::json files = nlohmann::json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) files.push_back(droppedFile(*u));
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !files.empty(), FALSE, time);
  if (!files.empty()) tellPage(host, "files-dropped", {{"x", x}, {"y", y}, {"files", files}});
}

}  // namespace

void takeDroppedFiles(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), &host);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), &host);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragData), &host);
}

Reply clipboardPaste(Host&, const nlohmann::json&) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Only what the clipboard says it offers is asked for: some owners answer
  // any request with what they hold (text asked for as a picture).
  GdkAtom* offered = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &offered, &count)) return Reply::resolve(nullptr);
  const auto offers = [&](const char* type) {
    const GdkAtom atom = gdk_atom_intern_static_string(type);
    return std::find(offered, offered + count, atom) != offered + count;
  };
  nlohmann::json held = nullptr;
  for (const char* type : kPictureTypes) {
    if (!offers(type)) continue;
    GtkSelectionData* got = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string(type));
    if (!got) continue;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(got, &length);
    if (bytes && length > 0) {
      held = {{"type", type},
              {"data", util::base64Encode(std::string_view(reinterpret_cast<const char*>(bytes),
                                                           static_cast<std::size_t>(length)))}};
    }
    gtk_selection_data_free(got);
    if (!held.is_null()) break;
  }
  if (held.is_null() && gtk_targets_include_text(offered, count)) {
    if (gchar* text = gtk_clipboard_wait_for_text(clipboard)) {
      gchar* valid = g_utf8_make_valid(text, -1);
      if (*valid) held = {{"text", valid}};
      g_free(valid);
      g_free(text);
    }
  }
  g_free(offered);
  return Reply::resolve(std::move(held));
}

Reply copyPicture(Host& host, const nlohmann::json& call) {
  const nlohmann::json& key = call["picture"];
  if (!key.is_string()) return Reply::reject(texts::fill(texts::kPictureBadKey, {key.dump()}));
  const Response r = host.app->requests(std::string(app::kPicturePath) + key.get<std::string>());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool read = !r.body.empty() &&
                    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(r.body.data()), r.body.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  if (!read) gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
  g_object_unref(loader);
  if (!picture) return Reply::reject(texts::fill(texts::kPictureBadKey, {key.get<std::string>()}));
  return Reply::resolve(nullptr);
}

}  // namespace shell::gtk
