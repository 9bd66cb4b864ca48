// The shell: event loop, one window with a web view, a private origin whose
// requests a request handler responds to, the `__HOST__` bridge whose calls
// the command handler replies to, a set-up hook and a state registry. This
// header is the seam between the program and a platform backend; it names no
// platform type. One backend implements it per platform (src/shell/gtk for
// GTK 3 + WebKitGTK).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/result.h"

namespace shell {

// The one window the program opens.
struct WindowRecord {
  std::string label;
  std::string title;
  int width = 0;  // client area, device-independent pixels
  int height = 0;
  bool resizable = true;
  // The built-in window icon: `iconSize` × `iconSize` pixels, RGBA, rows top down.
  const unsigned char* iconRgba = nullptr;
  int iconSize = 0;
};

// The response to one request on the private origin. (A bridge call travels
// as such requests too; its Reply goes back in the response to the last.)
struct Response {
  std::string body;
  std::string mimeType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The reply to one bridge call: the page's promise resolves with `value`, or
// rejects with it (a string: the error text itself).
struct Reply {
  bool ok = true;
  nlohmann::json value;

  static Reply resolve(nlohmann::json v) { return {true, std::move(v)}; }
  static Reply reject(std::string text) { return {false, std::move(text)}; }
};

// Where the reply to one bridge call goes: called exactly once, from any
// thread, at once or later for a command whose work runs elsewhere. The page
// gets the replies in the order they were given.
using ReplyTo = std::function<void(Reply)>;

// What the shell keeps for the user from one run to the next (App::recall,
// App::keep), by name.
// Where the last export went.
inline constexpr std::string_view kKeptExportFolder = "export_folder";
// The languages spelling is checked in: a JSON array of dictionary codes.
inline constexpr std::string_view kKeptSpelling = "spelling";
inline constexpr std::array<std::string_view, 2> kKept = {kKeptExportFolder, kKeptSpelling};

// One value per type, kept for the life of the process.
class StateRegistry {
 public:
  // Registers `value`; returns false (and keeps the earlier one) when a value of
  // that type is already registered.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    auto [it, added] = values_.try_emplace(std::type_index(typeid(T)));
    if (added) it->second = std::shared_ptr<void>(std::move(value));
    return added;
  }

  // The registered value of type T, or null.
  template <class T>
  T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

struct Config {
  std::string name;
  std::string version;
  std::string identifier;  // reverse-domain; names the data folder
  WindowRecord window;
  std::string scheme;      // the private origin is scheme://host
  std::string host;
  // The name the desktop knows one running instance by (a valid application
  // identifier): a second start under the same name hands over to the first,
  // which comes to the front, and exits 0. Empty: no such check.
  std::string instanceName;
  // Before the process ends the host waits for the page to finish its saves,
  // however long they take; it gives up only when the page has not answered
  // a ping for this long.
  int unresponsiveMs = 15000;
};

// The files the user chose in the host's own save dialog during this run: a
// command writes a file of its own making only where the user chose one, so
// nothing in the page can name another place. Any thread.
class ChosenFiles {
 public:
  void add(std::string path) {
    std::lock_guard<std::mutex> hold(mutex_);
    paths_.insert(std::move(path));
  }
  // Whether `path` was chosen; it is taken, so one choice allows one write.
  bool take(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    return paths_.erase(path) > 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

class App {
 public:
  Config config;
  StateRegistry state;

  // Runs once, before the window exists, when no running instance took the
  // start over (or the desktop cannot tell): claims what this process needs
  // to itself. An error refuses the start: its text is shown in a dialog and
  // on stderr, and the exit status is 101.
  std::function<util::Status(App&)> claim;
  // Runs once, after the window exists and before the event loop; an error
  // ends the start-up (exit status 101).
  std::function<util::Status(App&)> setup;
  // Replies to one call of the page through `reply`, now or later. Runs on the
  // bridge's own thread, one call at a time, in the order the page made the
  // calls, so that slow work (the store's statements, waiting for a lock
  // another program holds) never holds up the window; what is queued there
  // when the window closes still runs. `args` lasts only as long as the call.
  std::function<void(App&, const std::string& command, const nlohmann::json& args, ReplyTo reply)>
      commands;
  // The response to a request for `path` (query and fragment removed) on the
  // private origin.
  std::function<Response(std::string_view path)> requests;
  // The exit status after the window has closed (0 when not given), asked
  // once the event loop has ended.
  std::function<int(App&)> exitStatus;
  // What the shell keeps for the user from one run to the next (kKept), kept
  // by the program: `recall` gives the value kept under a name, or nothing;
  // `keep` keeps one. Main thread, once the set-up step has run; neither
  // waits for the disk. Not given: nothing is kept.
  std::function<std::optional<std::string>(App&, std::string_view name)> recall;
  std::function<void(App&, std::string_view name, std::string value)> keep;
  // Filled by the shell's save dialog, read by the commands.
  std::shared_ptr<ChosenFiles> chosenFiles = std::make_shared<ChosenFiles>();

  // Set by the shell when it starts, for the program's own use:
  // `post` runs a task on the main thread soon; it may be called from any
  // thread. Tasks posted after the event loop has ended never run.
  std::function<void(std::function<void()> task)> post;
  // `background` runs a task on the bridge's thread, before every call that
  // comes after it; any thread, while run() runs.
  std::function<void(std::function<void()> task)> background;
  // `tell` hands the page an event, `__HOST__.onEvent(name, detail)`; main
  // thread only. A page that is not there (yet) misses it.
  std::function<void(const std::string& name, const nlohmann::json& detail)> tell;

  std::string origin() const { return config.scheme + "://" + config.host; }
};

// Hands over to a running instance of the same name, or runs `claim`; then
// creates the event loop, the window and its web view, runs `setup`, then the
// event loop until the window has closed. Returns the process's exit status:
// 0 after a close (or what App::exitStatus says) or a hand-over, 101 after
// a refused start or a fatal start-up failure (both reported on stderr).
int run(App& app);

// The user's data folder as the platform reports it, or nothing.
std::optional<std::string> userDataDir();

// Folders where a file can go when the data folder cannot take it, in order:
// the user's runtime folder, the temporary folder, the home folder (those
// the platform reports).
std::vector<std::string> spareDirs();

}  // namespace shell
