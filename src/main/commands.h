// The command handler: routes a bridge call to one of the store commands and
// turns its outcome into the call's settlement.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/shell.h"
#include "store/store.h"

namespace app {

// Settles one call. `args` is the call's argument value; members other than the
// command's arguments are ignored, and a value that is not an object has none.
// Never throws: an unexpected fault inside a command becomes its error text.
shell::Reply handleCommand(store::StoreState& state, const std::string& command,
                           const nlohmann::json& args);

// How an argument error describes the value it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "sequence" or "map".
std::string describeValue(const nlohmann::json& value);

}  // namespace app
