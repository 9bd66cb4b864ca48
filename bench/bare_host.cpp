// Baseline for the start-up benchmark: a bare WebKitGTK host that opens the
// same 1200 × 800 window and loads the same document from a custom scheme,
// with nothing else (no store, no bridge, no policy). Prints "loaded" when the
// page has loaded; quits when its standard input closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "main/assets.h"

namespace {

std::string gDocument;

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(gDocument.data(),
                                                             static_cast<gssize>(gDocument.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(gDocument.size()), "text/html");
  g_object_unref(stream);
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("loaded\n");
    std::fflush(stdout);
  }
}

gboolean onInput(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  gDocument = app::embeddedDocument();
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", onRequest, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://app/");
  g_io_add_watch(g_io_channel_unix_new(0), static_cast<GIOCondition>(G_IO_HUP | G_IO_IN), onInput, nullptr);
  gtk_main();
  return 0;
}
