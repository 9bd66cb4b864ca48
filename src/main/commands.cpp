// Command routing: the one table from a call's name to its command, and the
// replies to a name that is not in it and to a command left by a fault.
#include "main/commands.h"

#include <array>
#include <exception>

#include "main/backup_commands.h"
#include "main/compile_command.h"
#include "main/picture_commands.h"
#include "main/history_commands.h"
#include "main/store_commands.h"
#include "texts/texts.h"

namespace app {
namespace {

struct Route {
  std::string_view name;
  Command run;
};

constexpr std::array<Route, 20> kRoutes{{
    {"get_store", getStore},
    {"set_store", setStore},
    {"remove_store", removeStore},
    {"remove_stores", removeStores},  // the reset: every key at once, or none
    {"copy_store", copyStore},        // keeps a value aside as it is stored
    {"save_notebook", saveNotebook},
    {"keep_my_version", keepMyVersion},
    {"reload_from_disk", reloadFromDisk},
    {"backup_now", backupNow},
    {"list_backups", listBackups},
    {"read_backup", readBackup},
    {"delete_backup", deleteBackup},
    {"notebook_preview", notebookPreview},  // what the start shows before the whole notebook is in
    {"read_notebook", readNotebook},        // the whole notebook, in parts
    {"compile_manuscript", compileManuscriptCommand},  // replies from a thread of its own
    {"store_picture", storePicture},        // a picture's bytes, kept apart from the notebook
    {"read_picture", readPicture},
    {"keep_versions", keepVersions},        // a page's history, before a replacement outside a save
    {"page_versions", pageVersions},
    {"forget_page_history", forgetPageHistory},
}};

}  // namespace

void handleCommand(Context& context, const std::string& command, const nlohmann::json& args,
                   const shell::ReplyTo& reply) {
  for (const Route& route : kRoutes) {
    if (route.name != command) continue;
    try {
      return route.run(context, args, reply);
    } catch (const std::exception& e) {
      return reply(shell::Reply::reject(texts::fill(texts::kCommandFault, {command, e.what()})));
    }
  }
  reply(shell::Reply::reject(texts::fill(texts::kCommandNotFound, {command})));
}

shell::Reply handleCommand(store::StoreState& state, const std::string& command,
                           const nlohmann::json& args) {
  Context context{state};
  shell::Reply reply = shell::Reply::reject(std::string(texts::kNoBackups));
  handleCommand(context, command, args, [&reply](shell::Reply r) { reply = std::move(r); });
  return reply;
}

}  // namespace app
