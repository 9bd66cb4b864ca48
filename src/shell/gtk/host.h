// What the parts of the GTK 3 + WebKitGTK backend share: the one Host record
// and the functions by which each part hooks itself onto the window, the web
// view and its context. Only this backend includes GTK and WebKit headers.
//
//   window.cpp     event loop, the window and its web view, start-up order
//   origin.cpp     the private origin: requests, navigation, dropped files
//   bridge.cpp     the `__HOST__` bridge: calls as requests, run on a thread
//   hooks.cpp      calling the page's hooks (`__HOST__.onEvent` and the like)
//   downloads.cpp  where the page's downloads go (the user says), telling
//                  the page, and opening the folder of one
//   close.cpp      closing the window or ending on a signal: the page
//                  finishes its saves first
//   instance.cpp   one running instance per notebook
//   recovery.cpp   a web process that ended: the page loaded again, or the
//                  host's own page when it keeps ending
//   editing.cpp    the editor's context menu
//   spelling.cpp   spell checking: its languages, the dictionaries installed
//   appearance.cpp the toolkit's own parts in the page's theme
//
// A program that is a GTK program itself (the test driver) may include this
// header and run the shell through gtk::run to see inside it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/hook_arguments.h"
#include "shell/shell.h"
#include "util/task_queue.h"

namespace shell::gtk {

// Drops a reference to a GLib object (for std::unique_ptr).
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A call arriving in parts (bridge.cpp).
struct Incoming {
  // What the bridge's thread gets once every part is in.
  struct Call {
    nlohmann::json described;  // the call as its header describes it
    std::string body;          // its body argument as it arrived, in UTF-8
  };
  std::string id;  // of the call arriving; empty when none is
  std::size_t size = 0;  // of its body argument, in bytes
  std::size_t partSize = 0;
  Call call;
  std::vector<bool> arrived;
  std::size_t missing = 0;
  bool failed = false;
};

struct Host {
  App* app = nullptr;
  GtkWidget* window = nullptr;
  // What the window shows: the web view, or in its place the host's own page
  // when the page has stopped for good (recovery.cpp).
  GtkWidget* stack = nullptr;
  WebKitWebView* view = nullptr;
  std::string origin;  // scheme://host
  std::string bridgeKey;     // carried by every call of the bridge script (bridge.cpp)
  std::string expectedLoad;  // the address of the load the host has just started
  Incoming incoming;
  // Runs the calls, one at a time in the order they came (bridge.cpp).
  std::unique_ptr<util::TaskQueue> calls;
  bool closing = false;    // the page has been asked whether to close
  bool signalled = false;  // the process was asked to end
  bool closed = false;
  std::vector<gint64> recoveries;  // when the page was loaded again (recovery.cpp)
  bool pageStopped = false;  // the page is not loaded again until the user says so
  // Whether the page's Undo and Redo have something to do, and whether its
  // editor holds selected words (editing.cpp).
  bool canUndo = false;
  bool canRedo = false;
  bool hasSelection = false;
  // The actions of the context menu's entries that need selected words, in
  // the last menu shown, so that a selection the right click itself made
  // (reported once the menu is up) still enables them.
  std::unique_ptr<GSimpleAction, Unref> selectionActions[2];
  // The folders that exports went to in this run, as the page was told them
  // (hook_arguments.h) -> as the system names them: the only folders the
  // page may have opened (downloads.cpp).
  std::map<std::string, std::string> exportFolders;
  // Key presses the web view has taken since the page on screen was loaded:
  // the web view hands them to the page one at a time, so some may still be
  // on their way as the window closes (close.cpp).
  guint64 keysPressed = 0;
  struct KeyPress {
    guint32 time = 0;
    guint16 code = 0;
  };
  // The latest presses counted, by their time and key: enough to hold any
  // the page has not answered yet.
  std::array<KeyPress, 64> recentKeys{};
  guint pingTimer = 0;     // while closing: is the page still answering?
  int unanswered = 0;      // pings in a row the page has not answered
  GApplication* instance = nullptr;  // the running instance's name on the bus
};

// window.cpp
// shell::run, with `viewCreated` (when given) called once the web view exists,
// its parts hooked on, before the first load: for a program that drives the
// real window (the test driver), which gets the view and the bridge's key there.
int run(App& app, const std::function<void(Host& host)>& viewCreated);

// origin.cpp
bool isOwnUri(const Host& host, const char* uri);
void serveOrigin(Host& host, WebKitWebContext* context);
void guardView(Host& host, WebKitWebView* view);
// Loads the page at the root of the private origin, with `query` ("" or
// "?…"): the only way a document comes to be shown (the first load, the
// page's own reloads, a recovery).
void loadPage(Host& host, const char* query = "");
// Finishes a request on the private origin with its response.
void respond(WebKitURISchemeRequest* request, Response r);

// bridge.cpp
// Installs the bridge script and starts the bridge's thread.
void installBridge(Host& host, WebKitUserContentManager* content);
// Whether a request on the private origin is a request of a call (not a document).
bool isCallRequest(WebKitURISchemeRequest* request);
// Takes that request in. Its response comes at once, or, for the request that
// completes a call, later, carrying the call's reply.
void receiveCallRequest(Host& host, WebKitURISchemeRequest* request);
// Hands the page an event (App::tell).
void tellPage(Host& host, const std::string& name, const nlohmann::json& detail);

// hooks.cpp
// What a hook gave back: the value its function returned, or null when none
// came (the page went away, its process ended, the function threw).
using HookReturned = std::function<void(JSCValue* value)>;
// Calls `body`, the body of an async function, in the page's top frame with
// `args` as its parameters; `returned`, when given, gets what it gave back
// later, on the main thread.
void callHook(Host& host, const char* body, const HookArguments& args = {},
              HookReturned returned = nullptr);

// downloads.cpp
// Asks the user where each download goes, in the save dialog, and tells the page.
void handleDownloads(Host& host, WebKitWebContext* context);
// The page's service `openFolder` {folder}: opens in the desktop's file
// manager a folder that an export of this run went to, and no other.
Reply openExportFolder(Host& host, const nlohmann::json& call);
// The save dialog for a file the host writes itself (a compiled
// manuscript): opens like an export's, with the name `call.name` suggests,
// and replies {path, folder} once the user has chosen (the folder then may
// be opened like an export's), or null when they cancelled.
void chooseSavePath(Host& host, const nlohmann::json& call, const ReplyTo& reply);

// instance.cpp
// Hands the start over to a running instance of the same name, or runs the
// claim step. Gives the exit status when this process is not to go on.
std::optional<int> claimInstance(Host& host);

// close.cpp
void handleClose(Host& host);
// Closes the window at once, without asking the page.
void finishClose(Host& host);

// recovery.cpp
// Loads the page again when its web process ends; when it keeps ending, shows
// the host's own page in the window instead (added to host.stack), from which
// the user restarts the page or closes the window.
void recoverWebProcess(Host& host);
// editing.cpp
// The channel on which the page says whether its Undo and Redo have something
// to do and whether its editor holds selected words.
void provideEditing(Host& host, WebKitUserContentManager* content);
// The editor's context menu in place of the browser's.
void editingMenu(Host& host, WebKitWebView* view);

// spelling.cpp
// Spell checking on, in the user's locale's languages.
void provideSpelling(WebKitWebContext* context);
// Once the set-up step has run: in the languages kept for the notebook, if any.
void resumeSpelling(Host& host);
// The page's services `spelling` {} and `setSpelling` {languages}: both
// answer {dictionaries: the codes of those installed, languages: the ones
// checked in}; the second checks in `languages` from then on and keeps them.
Reply spellingState(Host& host, const nlohmann::json& call);
Reply chooseSpelling(Host& host, const nlohmann::json& call);

// pictures.cpp
// Files dragged in from outside never reach the page as files: the host takes
// the drop, reads the files and tells the page "files-dropped" {x, y, files:
// [{name, data (base64)} or {name, size} when too large, or {name, error}]}.
// Drags that start inside the page work as usual.
void takeDroppedFiles(Host& host, WebKitWebView* view);
// The page's service `clipboardPaste` {}: what the system clipboard holds,
// for a paste the web view brought nothing of: a picture as {type, data
// (base64)}, else text as {text} (an older program's, offered only in X's
// own forms), or null when it holds neither.
Reply clipboardPaste(Host& host, const nlohmann::json& call);
// The page's service `copyPicture` {picture: its key}: puts the stored
// picture on the system clipboard as an image (the origin's answer for its
// address, decoded); null, or texts::kPictureBadKey when there is no such
// picture.
Reply copyPicture(Host& host, const nlohmann::json& call);

// appearance.cpp
// The channel on which the page says its theme, which the toolkit's own
// parts (menus, dialogs) follow.
void followPageTheme(Host& host, WebKitUserContentManager* content);

}  // namespace shell::gtk
