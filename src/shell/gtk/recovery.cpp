// When the web process ends while the window is open (it crashed, or the
// system took its memory), WebKit starts no new one and the window keeps its
// last picture. The host loads the page again, marked "?recovered" so that
// the page tells the user; whatever was typed since the last save is gone
// with the process. A page that keeps ending is not loaded again forever: the
// host shows its own page in the window instead, saying what happened and
// what is kept, with Restart (the page loaded afresh, the count started over)
// and Close (the window's own close, which ends the app as usual).
#include <cstdio>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

// At most this many recoveries within a minute.
constexpr std::size_t kMostRecoveries = 3;
constexpr gint64 kRecoveryWindowUs = 60 * G_USEC_PER_SEC;

constexpr const char* kStoppedPage = "stopped";

// The stopped page's Restart button, which takes the focus when it is shown.
GtkWidget* restartButton(Host& host) {
  GtkWidget* page = gtk_stack_get_child_by_name(GTK_STACK(host.stack), kStoppedPage);
  return GTK_WIDGET(g_object_get_data(G_OBJECT(page), "restart"));
}

void showStopped(Host& host) {
  host.pageStopped = true;
  gtk_stack_set_visible_child_name(GTK_STACK(host.stack), kStoppedPage);
  GtkWidget* restart = restartButton(host);
  gtk_widget_grab_default(restart);
  gtk_widget_grab_focus(restart);
}

void onRestart(GtkButton*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  host.pageStopped = false;
  host.recoveries.clear();
  gtk_stack_set_visible_child(GTK_STACK(host.stack), GTK_WIDGET(host.view));
  gtk_widget_grab_focus(GTK_WIDGET(host.view));
  loadPage(host);
}

void onClose(GtkButton*, gpointer data) {
  gtk_window_close(GTK_WINDOW(static_cast<Host*>(data)->window));
}

GtkWidget* label(std::string_view text, float scale, PangoWeight weight) {
  GtkWidget* widget = gtk_label_new(std::string(text).c_str());
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
  pango_attr_list_insert(attributes, pango_attr_weight_new(weight));
  gtk_label_set_attributes(GTK_LABEL(widget), attributes);
  pango_attr_list_unref(attributes);
  gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 52);
  return widget;
}

GtkWidget* button(std::string_view text, GCallback pressed, Host& host) {
  GtkWidget* widget = gtk_button_new_with_mnemonic(std::string(text).c_str());
  gtk_widget_set_size_request(widget, 120, -1);
  g_signal_connect(widget, "clicked", pressed, &host);
  return widget;
}

// A heading over what happened and what is kept, centred under a large dim
// sign, with the two buttons below: Close, then Restart, the one Enter presses.
GtkWidget* stoppedPage(Host& host) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(page, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(page, GTK_ALIGN_CENTER);
  g_object_set(page, "margin", 36, nullptr);

  GtkWidget* sign = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(sign), 96);
  gtk_style_context_add_class(gtk_widget_get_style_context(sign), "dim-label");
  gtk_widget_set_margin_bottom(sign, 24);
  gtk_container_add(GTK_CONTAINER(page), sign);

  GtkWidget* heading = label(texts::kStoppedHeading, PANGO_SCALE_XX_LARGE, PANGO_WEIGHT_BOLD);
  gtk_widget_set_margin_bottom(heading, 12);
  gtk_container_add(GTK_CONTAINER(page), heading);
  gtk_container_add(GTK_CONTAINER(page),
                    label(texts::kStoppedBody, PANGO_SCALE_MEDIUM, PANGO_WEIGHT_NORMAL));

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(buttons, 30);
  GtkWidget* restart = button(texts::kStoppedRestart, G_CALLBACK(onRestart), host);
  gtk_widget_set_can_default(restart, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(restart), "suggested-action");
  gtk_container_add(GTK_CONTAINER(buttons),
                    button(texts::kStoppedClose, G_CALLBACK(onClose), host));
  gtk_container_add(GTK_CONTAINER(buttons), restart);
  gtk_container_add(GTK_CONTAINER(page), buttons);

  g_object_set_data(G_OBJECT(page), "restart", restart);
  return page;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->closing) return;  // the close goes on without the page
  const gint64 now = g_get_monotonic_time();
  auto& times = host->recoveries;
  std::erase_if(times, [now](gint64 t) { return now - t > kRecoveryWindowUs; });
  if (times.size() >= kMostRecoveries) {
    std::fprintf(stderr, "%s\n", std::string(texts::kRecoveryGivenUp).c_str());
    showStopped(*host);
    return;
  }
  times.push_back(now);
  loadPage(*host, "?recovered");
}

}  // namespace

void recoverWebProcess(Host& host) {
  gtk_stack_add_named(GTK_STACK(host.stack), stoppedPage(host), kStoppedPage);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);
}

}  // namespace shell::gtk
