// The command that compiles the manuscript (compile.h): it answers once the
// file is written or the compile has failed, and its work runs apart from
// the other commands, so that the saves go on while a converter runs.
#pragma once

#include <nlohmann/json.hpp>

#include "main/commands.h"

namespace app {

// compile_manuscript {format, path, source, metadata?, header?}: writes the
// book to `path`, which the user must have chosen in the save dialog. With
// the context's `aside` and `tell` it resolves with {started: true} at once
// and the page hears the event "compiled" {ok: true, path} or {ok: false,
// error} when the file is written or refused; without them it resolves with
// {path}, or rejects with the compile's error text. Nothing in the notebook
// changes either way.
void compileManuscriptCommand(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

}  // namespace app
