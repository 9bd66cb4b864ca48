// The store's commands: each reads its arguments, runs one store call and
// replies with its outcome; the store's failures reach the page as the
// store's own texts.
#include "main/store_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "main/arguments.h"
#include "main/history_commands.h"
#include "main/preview.h"
#include "texts/texts.h"
#include "util/utf8.h"

namespace app {
namespace {

using nlohmann::json;

// Null, or the failure's text.
shell::Reply fromStatus(const util::Status& s) {
  return s.ok() ? shell::Reply::resolve(nullptr) : shell::Reply::reject(s.error());
}

std::string_view outsideText(store::Outside change) {
  switch (change) {
    case store::Outside::changed: return texts::kChangedOutside;
    case store::Outside::replaced: return texts::kReplacedOutside;
    case store::Outside::damaged: return texts::kDamagedOutside;
    default: return texts::kGoneOutside;
  }
}

}  // namespace

// With `lossy`, a value that is not valid UTF-8 text (bytes that are not, or
// a BLOB) is answered all the same, each invalid sequence replaced by U+FFFD:
// {value, repaired: whether anything was}; a missing key is null.
void getStoreLossy(Context& c, std::string_view key, const shell::ReplyTo& reply) {
  auto got = store::getBytes(c.store, key);
  if (!got.ok()) return reply(shell::Reply::reject(got.error()));
  if (!got.value()) return reply(shell::Reply::resolve(nullptr));
  const std::string& bytes = *got.value();
  const bool valid = !util::checkUtf8(bytes);
  reply(shell::Reply::resolve(json{{"value", valid ? bytes : util::utf8Lossy(bytes)}, {"repaired", !valid}}));
}

void getStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "get_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  auto lossy = flagArg(args, "get_store", "lossy");
  if (!lossy.ok()) return reply(shell::Reply::reject(lossy.error()));
  if (lossy.value()) return getStoreLossy(c, key.value(), reply);
  auto got = store::get(c.store, key.value());
  if (!got.ok()) return reply(shell::Reply::reject(got.error()));
  if (!got.value()) return reply(shell::Reply::resolve(nullptr));
  reply(shell::Reply::resolve(std::move(*got.value())));
}

void setStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "set_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  auto value = stringArg(args, "set_store", "value");
  if (!value.ok()) return reply(shell::Reply::reject(value.error()));
  reply(fromStatus(store::set(c.store, key.value(), value.value())));
}

void removeStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "remove_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  reply(fromStatus(store::remove(c.store, key.value())));
}

void removeStores(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto keys = stringListArg(args, "remove_stores", "keys");
  if (!keys.ok()) return reply(shell::Reply::reject(keys.error()));
  reply(fromStatus(store::removeAll(c.store, keys.value())));
}

void copyStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "copy_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  auto to = stringArg(args, "copy_store", "to");
  if (!to.ok()) return reply(shell::Reply::reject(to.error()));
  reply(fromStatus(store::copy(c.store, key.value(), to.value())));
}

void saveNotebook(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto value = stringArg(args, "save_notebook", "value");
  if (!value.ok()) return reply(shell::Reply::reject(value.error()));
  auto outcome = store::setIfUnchanged(c.store, kNotebookKey, value.value());
  if (!outcome.ok()) return reply(shell::Reply::reject(outcome.error()));
  if (outcome.value() != store::Outside::none) {
    return reply(shell::Reply::resolve({{"changed", outsideText(outcome.value())}}));
  }
  if (c.backups) c.backups->noteChange();
  if (c.unsaved) c.unsaved(std::nullopt);
  // The versions the save carries are kept only now, and their failure is
  // the history's alone: the notebook is stored.
  if (auto problem = keepSavedVersions(c, args)) {
    return reply(shell::Reply::resolve({{"historyProblem", *problem}}));
  }
  reply(shell::Reply::resolve(nullptr));
}

void reloadFromDisk(Context& c, const json&, const shell::ReplyTo& reply) {
  reply(fromStatus(store::rebaseline(c.store)));
}

// The notebook is read where SQLite holds it, without a copy.
void notebookPreview(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto ids = stringListArg(args, "notebook_preview", "ids");
  if (!ids.ok()) return reply(shell::Reply::reject(ids.error()));
  json preview = nullptr;
  auto read = store::read(c.store, kNotebookKey, [&](std::string_view text) {
    preview = previewValue(text, ids.value());
  });
  reply(read.ok() ? shell::Reply::resolve(std::move(preview)) : shell::Reply::reject(read.error()));
}

}  // namespace app
