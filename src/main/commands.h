// The command handler: routes a bridge call by its name to its command (the
// store's, store_commands.h; those that keep copies of the notebook,
// backup_commands.h), which replies; a name it does not know, or a command
// left by a fault, gets its error text.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backups.h"
#include "main/notebook_parts.h"
#include "main/notebook_text.h"
#include "shell/shell.h"
#include "store/store.h"

namespace app {

// The store key that holds the notebook.
inline constexpr std::string_view kNotebookKey = "ideaweave_data_v1";

// What the commands work on. Without backups, the commands that need them
// fail with their text. `inOrder` runs a task where the commands run, after
// those already waiting (App::background); without it the task runs at once.
struct Context {
  store::StoreState& store;
  backup::Backups* backups = nullptr;
  std::function<void(std::function<void()>)> inOrder = nullptr;
  // Told what became of the words the store lacks: after each copy of the
  // unsaved kind, its outcome (on the main thread); after each save that
  // stored the notebook, nothing (where the commands run).
  std::function<void(const std::optional<util::Result<backup::Entry>>& copy)> unsaved = nullptr;
  // The files the user chose in the save dialog: the only ones a command
  // writes by a path the page names. Without it no such file is written.
  shell::ChosenFiles* chosenFiles = nullptr;
  // Runs slow work that no later call waits for (a compile) on a thread of
  // its own, which the program finishes before it ends; `tell` hands the page
  // an event from that thread. Without both, such work runs at once and its
  // outcome is the reply.
  std::function<void(std::function<void()>)> aside = nullptr;
  std::function<void(const std::string& name, nlohmann::json detail)> tell = nullptr;
  // The text the last save stored, which a save's patch is spliced into;
  // without it, a patch applies only to the text as stored (base "stored").
  SavedNotebook* saved = nullptr;
  // The read of the notebook in parts under way; without it the notebook is
  // read whole.
  NotebookRead* reading = nullptr;
};

// One command: reads its arguments from `args` (arguments.h) and replies
// through `reply`, at once or later.
using Command = void (*)(Context& context, const nlohmann::json& args, const shell::ReplyTo& reply);

// Replies to one call through `reply`: at once, or, for a command whose work
// runs on the backups' queue, when that work is done. The store's statements
// run where the command runs, or through `inOrder`. `args` is the call's
// argument value; members other than the command's arguments are ignored, and
// a value that is not an object has none. An unexpected fault inside a
// command becomes its error text.
void handleCommand(Context& context, const std::string& command, const nlohmann::json& args,
                   const shell::ReplyTo& reply);

// The same with the store alone, replied to at once.
shell::Reply handleCommand(store::StoreState& state, const std::string& command,
                           const nlohmann::json& args);

}  // namespace app
