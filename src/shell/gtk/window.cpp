// The shell's start-up over GTK 3 and WebKitGTK 4.1: the event loop on the
// main thread, the one window with its web view, the set-up hook, and the
// order in which the other parts of the backend are hooked on.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell {
namespace gtk {
namespace {

WebKitWebView* createWebView(Host& host) {
  // Ephemeral: the page stores nothing outside the store.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  serveOrigin(host, context);
  handleDownloads(host, context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  installBridge(host, content);
  provideSpelling(context);
  provideEditing(host, content);
  followPageTheme(host, content);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited, the view kept showing parts of a page after it was replaced
  // (a long page shown, then a shorter one: its old lines stayed on screen,
  // carets and all, until something else was painted there). Painted
  // without layers, the screen is always the page's. The page needs no 3D.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  guardView(host, view);
  editingMenu(host, view);
  return view;
}

void setIcon(GtkWindow* window, const WindowRecord& record) {
  if (!record.iconRgba || record.iconSize <= 0) return;
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(record.iconRgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                             record.iconSize, record.iconSize, record.iconSize * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

void reportFatal(const App& app, std::string_view error) {
  std::fprintf(stderr, "%s\n", texts::fill(texts::kFatal, {app.config.name, error}).c_str());
}

}  // namespace

int run(App& app, const std::function<void(Host& host)>& viewCreated) {
  Host host;
  host.app = &app;
  host.origin = app.origin();
  app.post = [](std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer t) -> gboolean {
          (*static_cast<std::function<void()>*>(t))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer t) { delete static_cast<std::function<void()>*>(t); });
  };
  app.tell = [&host](const std::string& name, const nlohmann::json& detail) {
    if (!host.closed && !host.pageStopped) tellPage(host, name, detail);
  };

  // The event loop lives on this thread. GTK reads no argument of ours. The
  // identifier names the window's class, so desktops match it to its entry.
  g_set_prgname(app.config.identifier.c_str());
  g_set_application_name(app.config.window.title.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    reportFatal(app, texts::kNoDisplay);
    return 101;
  }

  if (std::optional<int> status = claimInstance(host)) return *status;

  const WindowRecord& record = app.config.window;
  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(host.window, record.label.c_str());
  gtk_window_set_title(GTK_WINDOW(host.window), record.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(host.window), record.width, record.height);
  gtk_window_set_resizable(GTK_WINDOW(host.window), record.resizable);
  setIcon(GTK_WINDOW(host.window), record);

  host.view = createWebView(host);
  app.background = [&host](std::function<void()> task) { host.calls->push(std::move(task)); };
  host.stack = gtk_stack_new();
  gtk_container_add(GTK_CONTAINER(host.stack), GTK_WIDGET(host.view));
  gtk_container_add(GTK_CONTAINER(host.window), host.stack);
  handleClose(host);
  recoverWebProcess(host);
  if (viewCreated) viewCreated(host);

  gtk_widget_show_all(host.window);
  gtk_widget_grab_focus(GTK_WIDGET(host.view));
  loadPage(host);

  const util::Status ready = app.setup ? app.setup(app) : util::success();
  if (!ready.ok()) {
    reportFatal(app, ready.error());
    host.closed = true;
    gtk_widget_destroy(host.window);
    return 101;
  }
  resumeSpelling(host);

  gtk_main();
  app.tell = nullptr;  // the page is gone with the window
  // The bridge's thread runs what is queued, then stops.
  return app.exitStatus ? app.exitStatus(app) : 0;
}

}  // namespace gtk

std::optional<std::string> userDataDir() {
  const char* dir = g_get_user_data_dir();
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::vector<std::string> spareDirs() {
  std::vector<std::string> dirs;
  for (const char* dir : {g_get_user_runtime_dir(), g_get_tmp_dir(), g_get_home_dir()}) {
    if (dir && *dir) dirs.emplace_back(dir);
  }
  return dirs;
}

int run(App& app) { return gtk::run(app, nullptr); }

}  // namespace shell
