// Wires the program's parts to the shell: configuration, store set-up step,
// command handler and request handler.
#include "main/app.h"

#include "main/assets.h"
#include "main/commands.h"
#include "main/window_icon.h"
#include "store/store.h"

namespace app {

shell::App makeApp() {
  shell::App a;
  a.config.name = kAppName;
  a.config.version = kVersion;
  a.config.identifier = kIdentifier;
  a.config.scheme = "ideaweave";
  a.config.host = "app";
  a.config.window = {"main", kWindowTitle, 1200, 800, true, kWindowIcon16, 16};

  a.setup = [](shell::App& self) -> util::Status {
    auto opened = store::setup(shell::userDataDir(), self.config.identifier);
    if (!opened.ok()) return util::Error{opened.error()};
    self.state.manage(std::move(opened).value());
    return util::success();
  };
  a.commands = [](shell::App& self, const std::string& command, const nlohmann::json& args) {
    // Registered by the set-up step, which runs before any command.
    return handleCommand(*self.state.get<store::StoreState>(), command, args);
  };
  a.requests = [origin = a.origin()](std::string_view) { return serveDocument(origin); };
  return a;
}

}  // namespace app
