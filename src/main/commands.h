// The command handler: routes a bridge call to its command (the store's three,
// and those that keep the notebook safe: its guarded save, its backups) and
// turns the outcome into the call's reply.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backup/backups.h"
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
};

// Replies to one call through `reply`: at once, or, for a command whose work
// runs on the backup thread, when that work is done. The store's statements
// run where the command runs, or through `inOrder`. `args` is the call's
// argument value; members other than the command's arguments are ignored, and
// a value that is not an object has none. An unexpected fault inside a
// command becomes its error text.
void handleCommand(Context& context, const std::string& command, const nlohmann::json& args,
                   const shell::ReplyTo& reply);

// The same with the store alone, replied to at once.
shell::Reply handleCommand(store::StoreState& state, const std::string& command,
                           const nlohmann::json& args);

// How an argument error describes the value it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "sequence" or "map".
std::string describeValue(const nlohmann::json& value);

}  // namespace app
