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

// The notebook's text as stored is no longer known to be the one the last
// save stored, nor the one a read under way is cutting into parts (whose
// end would hold it for the next patch): the read goes on whole.
void forgetStoredText(Context& c) {
  if (c.saved) *c.saved = SavedNotebook();
  if (c.reading) c.reading->parts.reset();
}

// A write of the notebook's key other than a save.
void written(Context& c, std::string_view key) {
  if (key == kNotebookKey) forgetStoredText(c);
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
  written(c, key.value());
  reply(fromStatus(store::set(c.store, key.value(), value.value())));
}

void removeStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "remove_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  written(c, key.value());
  reply(fromStatus(store::remove(c.store, key.value())));
}

void removeStores(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto keys = stringListArg(args, "remove_stores", "keys");
  if (!keys.ok()) return reply(shell::Reply::reject(keys.error()));
  for (const std::string& k : keys.value()) written(c, k);
  reply(fromStatus(store::removeAll(c.store, keys.value())));
}

void copyStore(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto key = stringArg(args, "copy_store", "key");
  if (!key.ok()) return reply(shell::Reply::reject(key.error()));
  auto to = stringArg(args, "copy_store", "to");
  if (!to.ok()) return reply(shell::Reply::reject(to.error()));
  written(c, to.value());
  reply(fromStatus(store::copy(c.store, key.value(), to.value())));
}

namespace {

// The notebook as stored, with room for it to grow by an eighth: the
// patches after it are made where it is.
util::Result<std::optional<std::string>> storedWithRoom(Context& c) {
  std::optional<std::string> text;
  auto found = store::read(c.store, kNotebookKey, [&](std::string_view stored) {
    text.emplace();
    text->reserve(stored.size() + stored.size() / 8);
    text->assign(stored);
  });
  if (!found.ok()) return util::Error{found.error()};
  return text;
}

// The text a patch save writes: the patch spliced into the text it was made
// against, which is the one the last save stored (held, or read back from
// the store after a whole save or a failed write), or, for base "stored",
// the text as stored now, which the page read at its start and has written
// nothing over since (held when the page read it in parts, else read
// again). The text held is made into the new one where it is; a patch
// refused leaves it as it was. A text changed underneath is not found here:
// the guarded write refuses it.
util::Result<NotebookText> patched(Context& c, std::string_view base, std::string_view patchText,
                                   std::string id) {
  const bool asStored = base == kStoredBase;
  if (!asStored && (!c.saved || c.saved->id.empty() || c.saved->id != base)) {
    return util::Error{texts::fill(texts::kPatchRefused, {texts::kPatchBaseUnknown})};
  }
  const nlohmann::json patch = nlohmann::json::parse(patchText, nullptr, false);
  if (c.saved && c.saved->id == base && c.saved->text) {
    NotebookText held = std::move(*c.saved->text);
    c.saved->text.reset();
    if (auto applied = held.applyInPlace(patch, std::move(id)); !applied.ok()) {
      c.saved->text = std::move(held);
      return util::Error{applied.error()};
    }
    return held;
  }
  auto stored = storedWithRoom(c);
  if (!stored.ok()) return util::Error{stored.error()};
  if (!stored.value()) return util::Error{texts::fill(texts::kPatchRefused, {texts::kPatchBaseUnknown})};
  auto indexed = NotebookText::index(std::move(*stored.value()), std::string(base));
  if (!indexed.ok()) return util::Error{indexed.error()};
  if (auto applied = indexed.value().applyInPlace(patch, std::move(id)); !applied.ok()) {
    return util::Error{applied.error()};
  }
  return std::move(indexed).value();
}

}  // namespace

void saveNotebook(Context& c, const json& args, const shell::ReplyTo& reply) {
  constexpr std::string_view command = "save_notebook";
  auto id = optionalStringArg(args, command, "id");
  if (!id.ok()) return reply(shell::Reply::reject(id.error()));
  auto patch = optionalStringArg(args, command, "patch");
  if (!patch.ok()) return reply(shell::Reply::reject(patch.error()));
  const std::string newId(id.value().value_or(std::string_view()));
  // The text to write: the value given whole, or the one a patch makes.
  std::optional<NotebookText> made;
  std::string_view text;
  if (patch.value()) {
    auto base = stringArg(args, command, "base");
    if (!base.ok()) return reply(shell::Reply::reject(base.error()));
    auto next = patched(c, base.value(), *patch.value(), newId);
    if (!next.ok()) return reply(shell::Reply::resolve({{"refused", next.error()}}));
    made = std::move(next).value();
    text = made->text();
  } else {
    auto value = stringArg(args, command, "value");
    if (!value.ok()) return reply(shell::Reply::reject(value.error()));
    text = value.value();
  }
  auto outcome = store::setIfUnchanged(c.store, kNotebookKey, text);
  if (!outcome.ok()) return reply(shell::Reply::reject(outcome.error()));
  if (outcome.value() != store::Outside::none) {
    forgetStoredText(c);
    return reply(shell::Reply::resolve({{"changed", outsideText(outcome.value())}}));
  }
  if (c.reading) c.reading->parts.reset();
  if (c.saved) *c.saved = SavedNotebook{newId, std::move(made)};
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
  forgetStoredText(c);
  reply(fromStatus(store::rebaseline(c.store)));
}

namespace {

// Gives the page the next part of the read under way; once it has them all,
// the text read is the one stored, held for the first patch.
std::string nextPart(Context& c) {
  std::optional<NotebookParts>& parts = c.reading->parts;
  std::string text = parts->part(c.reading->given++);
  if (c.reading->given == parts->count()) {
    if (c.saved) *c.saved = SavedNotebook{std::string(kStoredBase), std::move(*parts).take()};
    parts.reset();
  }
  return text;
}

}  // namespace

void readNotebook(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto next = flagArg(args, "read_notebook", "next");
  if (!next.ok()) return reply(shell::Reply::reject(next.error()));
  if (!c.reading) return reply(shell::Reply::resolve({{"whole", true}}));
  std::optional<NotebookParts>& parts = c.reading->parts;
  if (next.value()) {
    if (!parts) return reply(shell::Reply::reject(std::string(texts::kNoReadUnderWay)));
    return reply(shell::Reply::resolve(nextPart(c)));
  }
  parts.reset();
  auto got = storedWithRoom(c);
  if (!got.ok()) return reply(shell::Reply::reject(got.error()));
  if (!got.value()) return reply(shell::Reply::resolve(nullptr));
  parts = NotebookParts::cut(std::move(*got.value()), std::string(kStoredBase));
  if (!parts) return reply(shell::Reply::resolve({{"whole", true}}));
  c.reading->given = 0;
  reply(shell::Reply::resolve(nextPart(c)));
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
