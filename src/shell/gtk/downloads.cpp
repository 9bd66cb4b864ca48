// Downloads: each file the page saves (its exports) goes where the user says
// in the save dialog, which opens in the folder the last export went to (kept
// from one run to the next, kKeptExportFolder; at first the user's download
// folder) with the name the page suggests, and asks before a file is
// replaced. The page is told where each one went, or that the user cancelled
// it; and it may have the folder of an export opened in the file manager,
// but no other folder.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"
#include "util/utf8.h"

namespace shell::gtk {
namespace {

constexpr const char* kPathKey = "ideaweave-path";
constexpr const char* kReportedKey = "ideaweave-reported";
constexpr const char* kDownloadKey = "ideaweave-download";

bool isFolder(const std::string& path) {
  return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

std::string folderOf(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string out(folder);
  g_free(folder);
  return out;
}

// The folder the last export went to while it is there, else the user's
// download folder, else the home folder.
std::string startFolder(Host& host) {
  App& app = *host.app;
  const std::optional<std::string> kept =
      app.recall ? app.recall(app, kKeptExportFolder) : std::nullopt;
  if (kept && isFolder(*kept)) return *kept;
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && isFolder(downloads)) return downloads;
  return g_get_home_dir();
}

// A plain file name from the page's suggestion: no folders, nothing hidden.
std::string safeName(const char* suggested) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string name(base);
  g_free(base);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  return name.empty() || name == "/" ? "download" : name;
}

// A path or a system message that is not UTF-8 reaches the page with U+FFFD
// in place of the bad bytes (hook_arguments.h). Each download is reported
// once: the first of its outcomes.
void report(Host& host, WebKitDownload* download, const nlohmann::json& outcome) {
  if (g_object_get_data(G_OBJECT(download), kReportedKey)) return;
  g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
  callHook(host,
           "const h = window.__HOST__;"
           "if (h && typeof h.onDownload === 'function') h.onDownload(JSON.parse(report));",
           HookArguments().json("report", outcome));
}

void onChosen(GtkDialog* dialog, gint response, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  auto* download = WEBKIT_DOWNLOAD(g_object_get_data(G_OBJECT(dialog), kDownloadKey));
  gchar* chosen = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
  if (chosen) {
    // The dialog asked before it let a file be replaced.
    webkit_download_set_allow_overwrite(download, TRUE);
    gchar* uri = g_filename_to_uri(chosen, nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(chosen), g_free);
    App& app = *host.app;
    if (app.keep) app.keep(app, kKeptExportFolder, folderOf(chosen));
    g_free(chosen);
  } else {
    // Told first: the cancel reports a failure of its own.
    report(host, download, {{"ok", false}, {"cancelled", true}});
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The save dialog, shown, before the window, in the folder the last export
// went to, with the name suggested.
GtkWidget* saveDialog(Host& host, const char* suggested) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      std::string(texts::kSaveTitle).c_str(), GTK_WINDOW(host.window), GTK_FILE_CHOOSER_ACTION_SAVE,
      std::string(texts::kSaveCancel).c_str(), GTK_RESPONSE_CANCEL,
      std::string(texts::kSaveAccept).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, startFolder(host).c_str());
  gtk_file_chooser_set_current_name(chooser, safeName(suggested).c_str());
  return dialog;
}

// Answered later, when the user has chosen: the download waits until then.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  GtkWidget* dialog = saveDialog(host, suggested);
  g_object_set_data_full(G_OBJECT(dialog), kDownloadKey, g_object_ref(download), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(onChosen), &host);
  gtk_widget_show(dialog);
  return TRUE;
}

struct PathAsked {
  Host* host;
  ReplyTo reply;
};

void onPathChosen(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PathAsked> asked(static_cast<PathAsked*>(data));
  Host& host = *asked->host;
  gchar* chosen = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!chosen) return asked->reply(Reply::resolve(nullptr));
  const std::string path = chosen;
  g_free(chosen);
  const std::string folder = folderOf(path);
  App& app = *host.app;
  if (app.keep) app.keep(app, kKeptExportFolder, folder);
  const std::string told = util::utf8Lossy(folder);
  host.exportFolders.insert_or_assign(told, folder);
  app.chosenFiles->add(path);
  asked->reply(Reply::resolve({{"path", util::utf8Lossy(path)}, {"folder", told}}));
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
  report(*static_cast<Host*>(data), download,
         {{"ok", false}, {"error", error ? error->message : std::string(texts::kDownloadFailed)}});
}

// Also after a failure or a cancel, which were reported.
void onDownloadFinished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kReportedKey)) return;
  Host& host = *static_cast<Host*>(data);
  const char* written = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey));
  const std::string path = written ? written : "";
  const std::string folder = folderOf(path);
  // The page gets the folder's name as it can hold it, and gives it back so.
  const std::string told = util::utf8Lossy(folder);
  if (written) host.exportFolders.insert_or_assign(told, folder);
  report(host, download, {{"ok", true}, {"path", path}, {"folder", told}});
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), data);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), data);
}

}  // namespace

void handleDownloads(Host& host, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &host);
}

void chooseSavePath(Host& host, const nlohmann::json& call, const ReplyTo& reply) {
  const nlohmann::json given = call.value("name", nlohmann::json());
  const std::string name = given.is_string() ? given.get<std::string>() : "";
  GtkWidget* dialog = saveDialog(host, name.c_str());
  // Answered once the user has chosen; closing the dialog cancels.
  auto* asked = new PathAsked{&host, reply};
  g_signal_connect(dialog, "response", G_CALLBACK(onPathChosen), asked);
  gtk_widget_show(dialog);
}

Reply openExportFolder(Host& host, const nlohmann::json& call) {
  const nlohmann::json given = call.value("folder", nlohmann::json());
  const std::string named = given.is_string() ? given.get<std::string>() : given.dump();
  const auto exported = host.exportFolders.find(named);
  if (exported == host.exportFolders.end()) {
    return Reply::reject(texts::fill(texts::kFolderNotExported, {named}));
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(exported->second.c_str(), nullptr, &error);
  const bool shown =
      uri && gtk_show_uri_on_window(GTK_WINDOW(host.window), uri, GDK_CURRENT_TIME, &error);
  g_free(uri);
  const std::string why = error ? error->message : "";
  if (error) g_error_free(error);
  if (!shown) return Reply::reject(texts::fill(texts::kFolderNotOpened, {named, why}));
  return Reply::resolve(nullptr);
}

}  // namespace shell::gtk
