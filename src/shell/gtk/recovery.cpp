// When the web process ends while the window is open (it crashed, or the
// system took its memory), WebKit starts no new one and the window keeps its
// last picture. The host loads the page again, marked "?recovered" so that
// the page tells the user; whatever was typed since the last save is gone
// with the process. A page that keeps ending is not loaded again forever.
#include <cstdio>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

// At most this many recoveries within a minute.
constexpr std::size_t kMostRecoveries = 3;
constexpr gint64 kRecoveryWindowUs = 60 * G_USEC_PER_SEC;

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->closing) return;  // the close goes on without the page
  const gint64 now = g_get_monotonic_time();
  auto& times = host->recoveries;
  std::erase_if(times, [now](gint64 t) { return now - t > kRecoveryWindowUs; });
  if (times.size() >= kMostRecoveries) {
    std::fprintf(stderr, "%s\n", std::string(texts::kRecoveryGivenUp).c_str());
    return;
  }
  times.push_back(now);
  loadPage(*host, "?recovered");
}

}  // namespace

void recoverWebProcess(Host& host) {
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);
}

}  // namespace shell::gtk
