// Closing the window: a close request (the title bar, the window manager) or
// a request to end the process (SIGTERM, SIGHUP, SIGINT, as at logout) first
// lets the page finish its pending save, then destroys the window, which ends
// the event loop; the process then exits 0.
#include <glib-unix.h>

#include <csignal>

#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

// `how` tells the page why: "window" (a person closed it) or "signal".
constexpr const char* kBeforeCloseCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.beforeClose === 'function') await h.beforeClose(how);"
    "return true;";

void onPageFlushed(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  finishClose(*static_cast<Host*>(data));
}

gboolean onGraceOver(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->graceTimer = 0;
  finishClose(*host);
  return G_SOURCE_REMOVE;
}

void requestClose(Host& host, const char* how) {
  if (host.closing) return;
  host.closing = true;
  host.graceTimer = g_timeout_add(host.app->config.closeGraceMs, onGraceOver, &host);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "how", "s", how);
  webkit_web_view_call_async_javascript_function(host.view, kBeforeCloseCall, -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, onPageFlushed, &host);
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  requestClose(*static_cast<Host*>(data), "window");
  return TRUE;
}

gboolean onSignal(gpointer data) {
  requestClose(*static_cast<Host*>(data), "signal");
  return G_SOURCE_CONTINUE;
}

void onDestroy(GtkWidget*, gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

void finishClose(Host& host) {
  if (host.closed) return;
  host.closed = true;
  if (host.graceTimer) g_source_remove(host.graceTimer);
  host.graceTimer = 0;
  gtk_widget_destroy(host.window);
}

void handleClose(Host& host) {
  g_signal_connect(host.window, "delete-event", G_CALLBACK(onDeleteEvent), &host);
  g_signal_connect(host.window, "destroy", G_CALLBACK(onDestroy), nullptr);
  // Handled in the event loop, so a signal never cuts a save short.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, onSignal, &host);
}

}  // namespace shell::gtk
