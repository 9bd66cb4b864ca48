// Command routing and argument decoding for the bridge. The texts are a
// contract with the page, which shows them to the user as they stand; those
// the host makes up itself live in texts/texts.h.
#include "main/commands.h"

#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "main/preview.h"
#include "texts/texts.h"

namespace app {
namespace {

using nlohmann::json;

// The member `name` of the call's arguments, or null.
const json* memberOf(const json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

util::Error argError(std::string_view command, std::string_view name, std::string_view reason) {
  return util::Error{texts::fill(texts::kInvalidArgument, {name, command, reason})};
}

util::Error missingArg(std::string_view command, std::string_view name) {
  return argError(command, name, texts::fill(texts::kMissingKey, {command, name}));
}

// Reads the string argument `name` of `command`, or says why it cannot. An
// optional one that is missing reads as nothing.
util::Result<std::optional<std::string_view>> optionalStringArg(const json& args,
                                                                std::string_view command,
                                                                std::string_view name,
                                                                bool required = false) {
  const json* member = memberOf(args, name);
  if (!member) {
    if (!required) return std::optional<std::string_view>();
    return missingArg(command, name);
  }
  if (!member->is_string()) {
    return argError(command, name, texts::fill(texts::kExpectedString, {describeValue(*member)}));
  }
  return std::optional<std::string_view>(member->get_ref<const json::string_t&>());
}

util::Result<std::string_view> stringArg(const json& args, std::string_view command,
                                         std::string_view name) {
  auto arg = optionalStringArg(args, command, name, true);
  if (!arg.ok()) return util::Error{arg.error()};
  return *arg.value();
}

// Reads the argument `name` of `command` as a list of strings.
util::Result<std::vector<std::string>> stringListArg(const json& args, std::string_view command,
                                                     std::string_view name) {
  const json* member = memberOf(args, name);
  if (!member) return missingArg(command, name);
  if (!member->is_array()) {
    return argError(command, name, texts::fill(texts::kExpectedStrings, {describeValue(*member)}));
  }
  std::vector<std::string> out;
  for (const json& item : *member) {
    if (!item.is_string()) {
      return argError(command, name, texts::fill(texts::kExpectedString, {describeValue(item)}));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

shell::Reply fromStatus(const util::Status& s) {
  return s.ok() ? shell::Reply::resolve(nullptr) : shell::Reply::reject(s.error());
}

shell::Reply getStore(store::StoreState& state, const json& args) {
  auto key = stringArg(args, "get_store", "key");
  if (!key.ok()) return shell::Reply::reject(key.error());
  auto got = store::get(state, key.value());
  if (!got.ok()) return shell::Reply::reject(got.error());
  if (!got.value()) return shell::Reply::resolve(nullptr);
  return shell::Reply::resolve(std::move(*got.value()));
}

shell::Reply setStore(store::StoreState& state, const json& args) {
  auto key = stringArg(args, "set_store", "key");
  if (!key.ok()) return shell::Reply::reject(key.error());
  auto value = stringArg(args, "set_store", "value");
  if (!value.ok()) return shell::Reply::reject(value.error());
  return fromStatus(store::set(state, key.value(), value.value()));
}

shell::Reply removeStore(store::StoreState& state, const json& args) {
  auto key = stringArg(args, "remove_store", "key");
  if (!key.ok()) return shell::Reply::reject(key.error());
  return fromStatus(store::remove(state, key.value()));
}

shell::Reply removeStores(store::StoreState& state, const json& args) {
  auto keys = stringListArg(args, "remove_stores", "keys");
  if (!keys.ok()) return shell::Reply::reject(keys.error());
  return fromStatus(store::removeAll(state, keys.value()));
}

shell::Reply copyStore(store::StoreState& state, const json& args) {
  auto key = stringArg(args, "copy_store", "key");
  if (!key.ok()) return shell::Reply::reject(key.error());
  auto to = stringArg(args, "copy_store", "to");
  if (!to.ok()) return shell::Reply::reject(to.error());
  return fromStatus(store::copy(state, key.value(), to.value()));
}

// The shortest digits that read back as `v`, written out without an exponent:
// 1e21 is "1000000000000000000000", 1e-7 is "0.0000001".
std::string plainDecimal(double v) {
  std::array<char, 64> buf;
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 std::chars_format::scientific).ptr;
  const std::string sci(buf.data(), end);  // "-1.8446744073709552e+19"
  const auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exponent = std::stoi(sci.substr(e + 1));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int point = 1 + exponent;  // digits before the decimal point
  std::string out;
  if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(point - digits.size(), '0');
  } else if (point <= 0) {
    out = "0." + std::string(-point, '0') + digits;
  } else {
    out = digits.substr(0, point) + "." + digits.substr(point);
  }
  return negative ? "-" + out : out;
}

// A backup as the page sees it.
json entryJson(const backup::Entry& e) {
  return {{"name", e.name},   {"time", e.time}, {"kind", backup::kindName(e.kind)},
          {"pages", e.pages}, {"size", e.size}};
}

// The kinds of backup the page may ask for; the others the host takes itself.
bool pageMayAsk(backup::Kind kind) {
  using backup::Kind;
  return kind == Kind::import || kind == Kind::reset || kind == Kind::restore ||
         kind == Kind::unusable || kind == Kind::unsaved;
}

// backup_now {kind, value?}: keeps `value`, or the stored notebook, as a
// backup of `kind`; replies with the backup, or null when nothing is stored.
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
    auto stored = store::get(c.store, kNotebookKey);
    if (!stored.ok()) return reply(shell::Reply::reject(stored.error()));
    if (!stored.value()) return reply(shell::Reply::resolve(nullptr));
    text = std::move(*stored.value());
  }
  c.backups->keep(*kind, std::move(text), [reply](const util::Result<backup::Entry>& r) {
    reply(r.ok() ? shell::Reply::resolve(entryJson(r.value())) : shell::Reply::reject(r.error()));
  });
}

std::string_view outsideText(store::Outside change) {
  switch (change) {
    case store::Outside::changed: return texts::kChangedOutside;
    case store::Outside::replaced: return texts::kReplacedOutside;
    default: return texts::kGoneOutside;
  }
}

// save_notebook {value}: stores the notebook unless something outside this
// window changed the database since it was read; replies null, or
// {changed: why} when nothing was written.
void saveNotebook(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto value = stringArg(args, "save_notebook", "value");
  if (!value.ok()) return reply(shell::Reply::reject(value.error()));
  auto outcome = store::setIfUnchanged(c.store, kNotebookKey, value.value());
  if (!outcome.ok()) return reply(shell::Reply::reject(outcome.error()));
  if (outcome.value() != store::Outside::none) {
    return reply(shell::Reply::resolve({{"changed", outsideText(outcome.value())}}));
  }
  if (c.backups) c.backups->noteChange();
  reply(shell::Reply::resolve(nullptr));
}

// keep_my_version {}: keeps the notebook now at the database's path (the
// version written outside) as a backup, then accepts the database as it is,
// so that the next save writes this window's version; replies
// {backup: the backup, or null when there was no other version}.
void keepMyVersion(Context& c, const json&, const shell::ReplyTo& reply) {
  auto theirs = store::readAt(c.store.path(), kNotebookKey);
  if (!theirs.ok()) return reply(shell::Reply::reject(theirs.error()));
  store::StoreState* state = &c.store;
  const auto accept = [state, reply](const json& backup) {
    auto s = store::rebaseline(*state);
    reply(s.ok() ? shell::Reply::resolve({{"backup", backup}}) : shell::Reply::reject(s.error()));
  };
  if (!theirs.value()) return accept(nullptr);
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  // The backup is done on the main thread; the store is accepted back where
  // its statements run.
  c.backups->keep(backup::Kind::other, std::move(*theirs.value()),
                  [accept, reply, inOrder = c.inOrder](const util::Result<backup::Entry>& r) {
                    if (!r.ok()) return reply(shell::Reply::reject(r.error()));
                    const auto run = [accept, backup = entryJson(r.value())] { accept(backup); };
                    if (inOrder) inOrder(run);
                    else run();
                  });
}

// reload_from_disk {}: accepts the database as it is now, for the page to
// read it again.
void reloadFromDisk(Context& c, const json&, const shell::ReplyTo& reply) {
  reply(fromStatus(store::rebaseline(c.store)));
}

// list_backups {}: {folder, backups: newest first, problem: the latest
// backup's failure or null}.
void listBackups(Context& c, const json&, const shell::ReplyTo& reply) {
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  json list = json::array();
  for (const backup::Entry& e : backup::list(c.backups->folder())) list.push_back(entryJson(e));
  const std::optional<std::string> problem = c.backups->problem();
  reply(shell::Reply::resolve(
      {{"folder", c.backups->folder()}, {"backups", std::move(list)}, {"problem", problem ? json(*problem) : json()}}));
}

// read_backup {name}: the backup's text.
void readBackup(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto name = stringArg(args, "read_backup", "name");
  if (!name.ok()) return reply(shell::Reply::reject(name.error()));
  if (!c.backups) return reply(shell::Reply::reject(std::string(texts::kNoBackups)));
  auto text = backup::read(c.backups->folder(), name.value());
  reply(text.ok() ? shell::Reply::resolve(std::move(text).value()) : shell::Reply::reject(text.error()));
}

// notebook_preview {ids}: {ids: the ids of all pages, pages: {id: record}}
// with the records of `ids` that the stored notebook holds (their members
// need not keep their order: the preview is only shown, never saved); null
// when nothing is stored, when the notebook is small enough to come whole as
// fast, or when it cannot be previewed (reading it whole says why).
void notebookPreview(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto ids = stringListArg(args, "notebook_preview", "ids");
  if (!ids.ok()) return reply(shell::Reply::reject(ids.error()));
  json preview = nullptr;
  auto read = store::read(c.store, kNotebookKey, [&](std::string_view text) {
    if (text.size() < kPreviewFrom) return;
    std::optional<Preview> found = previewNotebook(text, ids.value());
    if (!found) return;
    json pages = json::object();
    for (const auto& [id, record] : found->records) {
      json parsed = json::parse(record, nullptr, false);
      if (parsed.is_discarded()) return;
      pages[id] = std::move(parsed);
    }
    preview = {{"ids", std::move(found->ids)}, {"pages", std::move(pages)}};
  });
  reply(read.ok() ? shell::Reply::resolve(std::move(preview)) : shell::Reply::reject(read.error()));
}

// The store's commands reply at once.
template <shell::Reply (*Run)(store::StoreState&, const json&)>
void atOnce(Context& c, const json& args, const shell::ReplyTo& reply) {
  reply(Run(c.store, args));
}

struct Route {
  std::string_view name;
  void (*run)(Context&, const json&, const shell::ReplyTo&);
};

constexpr std::array<Route, 12> kRoutes{{
    {"get_store", atOnce<getStore>},
    {"set_store", atOnce<setStore>},
    {"remove_store", atOnce<removeStore>},
    {"remove_stores", atOnce<removeStores>},  // the reset: every key at once, or none
    {"copy_store", atOnce<copyStore>},        // keeps a value aside as it is stored
    {"save_notebook", saveNotebook},
    {"keep_my_version", keepMyVersion},
    {"reload_from_disk", reloadFromDisk},
    {"backup_now", backupNow},
    {"list_backups", listBackups},
    {"read_backup", readBackup},
    {"notebook_preview", notebookPreview},  // what the start shows before the whole notebook is in
}};

}  // namespace

std::string describeValue(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return std::string(texts::kValueNull);
    case json::value_t::boolean:
      return std::string(value.get<bool>() ? texts::kValueTrue : texts::kValueFalse);
    case json::value_t::number_integer:
      return texts::fill(texts::kValueInteger, {std::to_string(value.get<std::int64_t>())});
    case json::value_t::number_unsigned:
      return texts::fill(texts::kValueInteger, {std::to_string(value.get<std::uint64_t>())});
    case json::value_t::number_float:
      return texts::fill(texts::kValueFloat, {plainDecimal(value.get<double>())});
    case json::value_t::array: return std::string(texts::kValueSequence);
    case json::value_t::object: return std::string(texts::kValueMap);
    case json::value_t::string: return texts::fill(texts::kValueString, {value.dump()});
    default: return std::string(texts::kValueOther);
  }
}

void handleCommand(Context& context, const std::string& command, const json& args,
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
                           const json& args) {
  Context context{state};
  shell::Reply reply = shell::Reply::reject(std::string(texts::kNoBackups));
  handleCommand(context, command, args, [&reply](shell::Reply r) { reply = std::move(r); });
  return reply;
}

}  // namespace app
