// One running instance per notebook. Through the session bus (GApplication,
// named after the notebook): a second start asks the first to come to the
// front and exits 0. Then, bus or no bus, the program's claim step (a lock on
// the notebook) refuses a start that would share a notebook with a running
// instance, with a dialog and a line on stderr.
#include <cstdio>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

void onActivate(GApplication*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (host.window && !host.closed) gtk_window_present(GTK_WINDOW(host.window));
}

void showRefusal(const std::string& reason) {
  std::string sentence = reason;
  if (!sentence.empty()) sentence[0] = static_cast<char>(g_ascii_toupper(sentence[0]));
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s",
                                             std::string(texts::kRefusedHeading).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           texts::fill(texts::kRefusedBody, {sentence}).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(texts::kRefusedHeading).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

std::optional<int> claimInstance(Host& host) {
  App& app = *host.app;
  const std::string& name = app.config.instanceName;
  if (!name.empty() && g_application_id_is_valid(name.c_str())) {
    GApplication* instance = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    // Without a session bus this registers nothing and says so by having no
    // connection: the claim step alone guards the notebook then.
    if (g_application_register(instance, nullptr, nullptr) &&
        g_application_get_is_remote(instance)) {
      g_application_activate(instance);
      if (GDBusConnection* bus = g_application_get_dbus_connection(instance)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
      g_object_unref(instance);
      return 0;
    }
    g_signal_connect(instance, "activate", G_CALLBACK(onActivate), &host);
    host.instance = instance;  // holds the name until the process ends
  }
  const util::Status claimed = app.claim ? app.claim(app) : util::success();
  if (claimed.ok()) return std::nullopt;
  std::fprintf(stderr, "%s\n", texts::fill(texts::kRefused, {app.config.name, claimed.error()}).c_str());
  showRefusal(claimed.error());
  return 101;
}

}  // namespace shell::gtk
