// Ending the process: a close request (the title bar, the window manager) or
// a request to end the process (SIGTERM, SIGHUP, SIGINT, as at logout) first
// asks the page, which finishes its saves, however long they take, and after
// a failure may ask the person whether to close. Then the window is destroyed,
// which ends the event loop, and the process exits 0, or with the status
// the program gives (App::exitStatus). The host gives up
// waiting only when the page stops answering its pings.
#include <glib-unix.h>

#include <csignal>
#include <string>

#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

// `how` tells the page why: "window" (a person closed it) or "signal". The
// page answers whether to close; a page without the hook closes at once.
// First the page takes in the keys the web view has taken (`keys`): the web
// view sends a key on once the page has handled the one before, so keys
// typed just before the close, while the page was busy, come after this call
// does, and the saves must not be finished without them. The wait is
// bounded: a key the page never hears (one pressed as the page was loading)
// holds the close up by two seconds at most.
constexpr const char* kBeforeCloseCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.keysReceived === 'function') {"
    "  const until = Date.now() + 2000;"
    "  while (h.keysReceived() < Number(keys) && Date.now() < until) await new Promise((r) => setTimeout(r, 5));"
    "}"
    "if (h && typeof h.beforeClose === 'function') return (await h.beforeClose(how)) !== false;"
    "return true;";
constexpr const char* kPingCall = "return true;";
constexpr guint kPingIntervalMs = 1000;

void stopPinging(Host& host) {
  if (host.pingTimer) g_source_remove(host.pingTimer);
  host.pingTimer = 0;
}

void onPageAnswered(Host& host, JSCValue* value) {
  // No answer (the page went away, its process ended): nothing left to wait for.
  const bool stay = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
  if (host.closed) return;
  if (stay && !host.signalled) {
    host.closing = false;
    stopPinging(host);
    return;
  }
  if (!stay) finishClose(host);
}

// Counted in ticks, not in clock time: a tick that comes late because the
// host itself was busy (a long write) counts once.
gboolean onPingTick(gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (host.unanswered * kPingIntervalMs >= static_cast<guint>(host.app->config.unresponsiveMs)) {
    host.pingTimer = 0;
    finishClose(host);
    return G_SOURCE_REMOVE;
  }
  if (host.unanswered++ == 0) {
    callHook(host, kPingCall, {}, [&host](JSCValue*) { host.unanswered = 0; });
  }
  return G_SOURCE_CONTINUE;
}

void askPage(Host& host, const char* how) {
  // A page that has stopped for good has nothing left to finish.
  if (host.pageStopped) {
    finishClose(host);
    return;
  }
  callHook(host, kBeforeCloseCall, HookArguments().text("how", how).text("keys", std::to_string(host.keysPressed)),
           [&host](JSCValue* value) { onPageAnswered(host, value); });
  if (!host.pingTimer) {
    host.unanswered = 0;
    host.pingTimer = g_timeout_add(kPingIntervalMs, onPingTick, &host);
  }
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!host.closing) {
    host.closing = true;
    askPage(host, "window");
  }
  return TRUE;
}

// A signal while the page is asking a person (after a window close) asks the
// page again: a signal does not wait for a person.
gboolean onSignal(gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!host.signalled && !host.closed) {
    host.signalled = true;
    host.closing = true;
    askPage(host, "signal");
  }
  return G_SOURCE_CONTINUE;
}

// Runs before the web view's own handler, for every key that reaches it.
// A key the page leaves unhandled comes back to the widget as the same event
// (the web view passes it on to the window once the page has answered, when
// later keys may have come), and counts once.
gboolean onKeyPress(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const GdkEventKey& key = event->key;
  const Host::KeyPress press{key.time, key.hardware_keycode};
  for (const Host::KeyPress& seen : host.recentKeys) {
    if (seen.time == press.time && seen.code == press.code) return FALSE;
  }
  host.recentKeys[host.keysPressed % host.recentKeys.size()] = press;
  ++host.keysPressed;
  return FALSE;
}

// A new document counts its keys from none.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host*>(data)->keysPressed = 0;
}

void onDestroy(GtkWidget*, gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

void finishClose(Host& host) {
  if (host.closed) return;
  host.closed = true;
  stopPinging(host);
  gtk_widget_destroy(host.window);
}

void handleClose(Host& host) {
  g_signal_connect(host.window, "delete-event", G_CALLBACK(onDeleteEvent), &host);
  g_signal_connect(host.window, "destroy", G_CALLBACK(onDestroy), nullptr);
  g_signal_connect(host.view, "key-press-event", G_CALLBACK(onKeyPress), &host);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(onLoadChanged), &host);
  // Handled in the event loop, so a signal never cuts a save short.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, onSignal, &host);
}

}  // namespace shell::gtk
