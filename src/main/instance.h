// The name one running instance per notebook goes by on the desktop.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "util/digest.h"

namespace app {

// The application identifier, then ".Notebook_" and a digest of the
// notebook's data folder: one instance per notebook, while notebooks in other
// data folders (another XDG_DATA_HOME) run side by side.
inline std::string instanceName(std::string_view identifier, std::string_view dataFolder) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(util::digest64(dataFolder)));
  return std::string(identifier) + ".Notebook_" + hex;
}

}  // namespace app
