// The application as the shell runs it: the built-in configuration and the
// program's hooks (the store set-up step, the command handler, the document).
#pragma once

#include "shell/shell.h"

namespace app {

inline constexpr const char* kAppName = "ideaweave_writers";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "io.lumora.IdeaweaveWriters";
inline constexpr const char* kWindowTitle = "Lumora Notes (Writers Edition)";

// The exit status after a close that left words of the window nowhere: not
// in the store, and no copy of them written anywhere.
inline constexpr int kExitWordsLost = 1;

// Builds the application with its configuration and hooks attached. Nothing is
// read from a file, the command line or the environment.
shell::App makeApp();

}  // namespace app
