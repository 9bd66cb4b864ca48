// What the shell keeps for the user from one run to the next (shell.h:
// App::recall, App::keep), in the store, each under a key of its own that the
// page never reads ("ideaweave_" + its name). Read once when the store has
// opened and held here, so that the window never waits on the store for one;
// each change is written where the commands run, after the calls before it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace app {

// The store key of a name the shell keeps.
std::string keptKey(std::string_view name);

class Kept {
 public:
  using InOrder = std::function<void(std::function<void()>)>;
  using Failed = std::function<void(const std::string& key, const std::string& error)>;

  // Reads what `store` holds for each name of shell::kKept; one whose value
  // cannot be read is as good as none. `inOrder` runs the writes (see
  // commands.h Context::inOrder); `failed` hears of one that failed.
  Kept(store::StoreState& store, InOrder inOrder, Failed failed);

  // The value kept under `name`, or nothing.
  std::optional<std::string> recall(std::string_view name) const;
  // Keeps `value` under `name` at once, and has it written.
  void keep(std::string_view name, std::string value);

 private:
  store::StoreState& store_;
  InOrder inOrder_;
  Failed failed_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace app
