// The name one running instance per notebook goes by on the desktop, and the
// one name of its data folder that the instance and its lock go by.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/digest.h"

namespace app {

// `folder` (absolute) as the system finds it: its longest part that exists
// with every symbolic link, "." and ".." resolved (realpath), then the names
// below it that do not exist yet, without "." and "..". Two starts that reach
// one data folder by different names (a link in XDG_DATA_HOME, say) get one
// name, so that the second hands over to the first instead of being refused.
inline std::string resolvedFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return folder;
  std::string head = folder;
  std::vector<std::string> missing;  // last first
  std::unique_ptr<char, decltype(&std::free)> real(nullptr, &std::free);
  for (;;) {
    real.reset(::realpath(head.c_str(), nullptr));
    if (real) break;
    if (head == "/") return folder;  // nothing can be resolved
    const std::size_t slash = head.find_last_of('/');
    missing.push_back(head.substr(slash + 1));
    head.resize(slash == 0 ? 1 : slash);
  }
  std::vector<std::string> names;
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (*name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name->empty() && *name != ".") {
      names.push_back(*name);
    }
  }
  std::string out = real.get();
  for (const std::string& name : names) out += (out.back() == '/' ? "" : "/") + name;
  return out;
}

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
