// Downloads: the files the page saves (its exports) go into the user's download
// folder, under the name the page suggests, never over an existing file:
// "name (2).ext" and so on. The page is told where each one went.
#include <nlohmann/json.hpp>
#include <string>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

constexpr const char* kPathKey = "ideaweave-path";
constexpr const char* kFailedKey = "ideaweave-failed";

std::string downloadFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR)) return dir;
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

std::string freePath(const std::string& folder, const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
  std::string path = folder + "/" + name;
  for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n) {
    path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  }
  return path;
}

// A path or a system message that is not UTF-8 reaches the page with U+FFFD
// in place of the bad bytes (hook_arguments.h).
void tellPage(Host& host, const nlohmann::json& report) {
  callHook(host,
           "const h = window.__HOST__;"
           "if (h && typeof h.onDownload === 'function') h.onDownload(JSON.parse(report));",
           HookArguments().json("report", report));
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string path = freePath(downloadFolder(), safeName(suggested));
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(path.c_str()), g_free);
  return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  tellPage(*static_cast<Host*>(data), {{"ok", false}, {"error", error ? error->message : std::string(texts::kDownloadFailed)}});
}

void onDownloadFinished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;  // reported already
  const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey));
  tellPage(*static_cast<Host*>(data), {{"ok", true}, {"path", path ? path : ""}});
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

}  // namespace shell::gtk
