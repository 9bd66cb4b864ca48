// Closing the window: a close request (the title bar, the window manager)
// first lets the page finish its pending save, for a bounded time, then
// destroys the window, which ends the event loop.
#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

constexpr const char* kBeforeCloseCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.beforeClose === 'function') await h.beforeClose();"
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

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->closing) return TRUE;
  host->closing = true;
  host->graceTimer = g_timeout_add(host->app->config.closeGraceMs, onGraceOver, host);
  webkit_web_view_call_async_javascript_function(host->view, kBeforeCloseCall, -1, nullptr,
                                                 nullptr, nullptr, nullptr, onPageFlushed, host);
  return TRUE;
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
}

}  // namespace shell::gtk
