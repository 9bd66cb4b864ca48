// The backup commands: what they hand to the backups' queue, how a backup
// looks to the page, and which kinds the page may ask for.
#include "main/backup_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/arguments.h"
#include "texts/texts.h"

namespace app {
namespace {

using nlohmann::json;

// A backup as the page sees it.
json entryJson(const backup::Entry& e) {
  json entry = {{"name", e.name},   {"time", e.time}, {"kind", backup::kindName(e.kind)},
                {"pages", e.pages}, {"size", e.size}};
  if (!e.folder.empty()) entry["folder"] = e.folder;  // not among the backups
  return entry;
}

// The kinds of backup the page may ask for; the others the host takes itself.
bool pageMayAsk(backup::Kind kind) {
  using backup::Kind;
  return kind == Kind::import || kind == Kind::reset || kind == Kind::restore ||
         kind == Kind::unusable || kind == Kind::unsaved;
}

}  // namespace

void backupNow(Context& c, const json& args, const shell::ReplyTo& reply) {
  constexpr std::string_view command = "backup_now";
  auto kindArg = stringArg(args, command, "kind");
  if (!kindArg.ok()) return reply(shell::Reply::reject(kindArg.error()));
  const std::optional<backup::Kind> kind = backup::kindFromName(kindArg.value());
  if (!kind || !pageMayAsk(*kind)) {
    return reply(shell::Reply::reject(
        argError(command, "kind", texts::fill(texts::kUnknownBackupKind, {kindArg.value()})).text));
  }
  auto value = optionalStringArg(args, command, "value");
  if (!value.ok()) return reply(shell::Reply::reject(value.error()));
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));

  std::string text;
  if (value.value()) {
    text = std::string(*value.value());
  } else {
    // Exactly as stored: also a value that is not valid text.
    auto stored = store::getBytes(c.store, kNotebookKey);
    if (!stored.ok()) return reply(shell::Reply::reject(stored.error()));
    if (!stored.value()) return reply(shell::Reply::resolve(nullptr));
    text = std::move(*stored.value());
  }
  const auto told = *kind == backup::Kind::unsaved ? c.unsaved : nullptr;
  c.backups->keep(*kind, std::move(text), [reply, told](const util::Result<backup::Entry>& r) {
    if (told) told(r);
    reply(r.ok() ? shell::Reply::resolve(entryJson(r.value())) : shell::Reply::reject(r.error()));
  });
}

void keepMyVersion(Context& c, const json&, const shell::ReplyTo& reply) {
  // This window's next save writes its notebook whole over the version there.
  if (c.saved) *c.saved = SavedNotebook();
  // The version there now and the stock taken in one look: a version written
  // after it is noticed by the next save, not written over without a copy.
  auto looked = store::look(c.store, kNotebookKey);
  if (!looked.ok()) return reply(shell::Reply::reject(looked.error()));
  std::shared_ptr<store::Snapshot> snapshot = std::move(looked).value();
  const json setAside = snapshot->setAside.empty() ? json() : json(snapshot->setAside);
  store::StoreState* state = &c.store;
  const auto accept = [state, snapshot, setAside, reply](const json& backup) {
    auto s = store::accept(*state, *snapshot);
    reply(s.ok() ? shell::Reply::resolve({{"backup", backup}, {"setAside", setAside}})
                 : shell::Reply::reject(s.error()));
  };
  if (!snapshot->value) return accept(nullptr);
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  // The backup is done on the main thread; the store is accepted back where
  // its statements run.
  std::string theirs = std::move(*snapshot->value);
  snapshot->value.reset();
  c.backups->keep(backup::Kind::other, std::move(theirs),
                  [accept, reply, inOrder = c.inOrder](const util::Result<backup::Entry>& r) {
                    if (!r.ok()) return reply(shell::Reply::reject(r.error()));
                    const auto run = [accept, backup = entryJson(r.value())] { accept(backup); };
                    if (inOrder) inOrder(run);
                    else run();
                  });
}

void listBackups(Context& c, const json&, const shell::ReplyTo& reply) {
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  json list = json::array();
  for (const backup::Entry& e : backup::list(c.backups->folder())) list.push_back(entryJson(e));
  const std::optional<std::string> problem = c.backups->problem();
  reply(shell::Reply::resolve({{"folder", c.backups->folder()},
                               {"backups", std::move(list)},
                               {"problem", problem ? json(*problem) : json()}}));
}

void deleteBackup(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto name = stringArg(args, "delete_backup", "name");
  if (!name.ok()) return reply(shell::Reply::reject(name.error()));
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  c.backups->remove(std::string(name.value()), [reply](const util::Status& removed) {
    reply(removed.ok() ? shell::Reply::resolve(nullptr) : shell::Reply::reject(removed.error()));
  });
}

void readBackup(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto name = stringArg(args, "read_backup", "name");
  if (!name.ok()) return reply(shell::Reply::reject(name.error()));
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  auto text = backup::read(c.backups->folder(), name.value());
  reply(text.ok() ? shell::Reply::resolve(std::move(text).value())
                  : shell::Reply::reject(text.error()));
}

}  // namespace app
