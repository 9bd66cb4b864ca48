// The history commands: each reads its arguments, runs one history call and
// replies with its outcome.
#include "main/history_commands.h"

#include <utility>
#include <vector>

#include "main/arguments.h"
#include "store/history.h"
#include "texts/texts.h"

namespace app {
namespace {

using nlohmann::json;

// A whole number the page can read back exactly (within 2^53), or nothing.
std::optional<std::int64_t> wholeNumber(const json* m) {
  // The bound is 2^53 - 1, or 9007199254740991: from 2^53 on, a double no longer tells each whole
  // number from its neighbour.
  constexpr std::int64_t kSafe = (std::int64_t{1} << 53) - 1;
  if (!m || !m->is_number()) return std::nullopt;
  // JSON may spell a whole number as a float: 3.0 gives 3, while 2.5 gives nothing.
  if (m->is_number_float()) {
    const double d = m->get<double>();
    // The range is checked before the cast, because casting a double that does not fit the integer
    // type is undefined. Written as a negated "within", the test also turns away NaN, which fails
    // both comparisons.
    if (!(d >= -kSafe && d <= kSafe) || d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  // Unsigned values are compared as unsigned: read as signed first, one above 2^63 - 1 could turn
  // negative and pass the lower bound.
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kSafe)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  const auto i = m->get<std::int64_t>();
  if (i < -kSafe || i > kSafe) return std::nullopt;
  return i;
}

// The versions in the list `given` (or in its JSON text, the way a long one
// travels), or why one of them is none.
util::Result<std::vector<history::Version>> versionsOf(const json& given, std::string_view command) {
  // With exceptions off, text that is no JSON parses to a discarded value, which is no array and
  // so gets the same refusal as any other non-list. Text is unwrapped once only: a string inside
  // the string is refused too.
  const json list = given.is_string() ? json::parse(given.get_ref<const std::string&>(), nullptr, false) : given;
  if (!list.is_array()) {
    return argError(command, "versions",
                    texts::fill(texts::kVersionMalformed, {"versions", "a list"}));
  }
  std::vector<history::Version> out;
  out.reserve(list.size());
  for (const json& item : list) {
    // Gives null both for an item that is no object and for an absent name, so the checks below
    // treat missing and mistyped members alike. The pointer leads into `list`, which outlives the
    // loop.
    auto member = [&](const char* name) -> const json* {
      if (!item.is_object()) return nullptr;
      auto it = item.find(name);
      return it == item.end() ? nullptr : &*it;
    };
    history::Version v;
    // The first bad member ends the whole call with an error naming it, so a caller gets every
    // version or none.
    for (auto [name, into] : {std::pair{"page", &v.page}, {"title", &v.title}, {"content", &v.content}}) {
      const json* m = member(name);
      if (!m || !m->is_string()) {
        return argError(command, "versions", texts::fill(texts::kVersionMalformed, {name, "a string"}));
      }
      *into = m->get<std::string>();
    }
    for (auto [name, into] : {std::pair{"time", &v.time}, {"words", &v.words}}) {
      const auto whole = wholeNumber(member(name));
      if (!whole) {
        return argError(command, "versions", texts::fill(texts::kVersionMalformed, {name, "a whole number"}));
      }
      *into = *whole;
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Success carries no data, so the page receives null.
shell::Reply fromStatus(const util::Status& s) {
  return s.ok() ? shell::Reply::resolve(nullptr) : shell::Reply::reject(s.error());
}

}  // namespace

void keepVersions(Context& c, const json& args, const shell::ReplyTo& reply) {
  // `args` is const, and operator[] on a const object needs the key to exist, hence the contains
  // test first. A missing key and an explicit null both end up null here and get the missing-key
  // error.
  const json list = args.is_object() && args.contains("versions") ? args["versions"] : json();
  if (list.is_null()) {
    return reply(shell::Reply::reject(
        argError("keep_versions", "versions", texts::fill(texts::kMissingKey, {"keep_versions", "versions"}))
            .text));
  }
  // The whole list is read before the store is touched, so one malformed version means none of the
  // batch is passed on.
  auto versions = versionsOf(list, "keep_versions");
  if (!versions.ok()) return reply(shell::Reply::reject(versions.error()));
  reply(fromStatus(history::keep(c.store, versions.value())));
}

void pageVersions(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto page = stringArg(args, "page_versions", "page");
  if (!page.ok()) return reply(shell::Reply::reject(page.error()));
  auto listed = history::list(c.store, page.value());
  if (!listed.ok()) return reply(shell::Reply::reject(listed.error()));
  json versions = json::array();
  // Taken by non-const reference so that title and content, which can be long, are moved into the
  // reply; `listed` is not used afterwards. The order is the one history::list gave.
  for (history::Stored& v : listed.value()) {
    versions.push_back({{"version", v.id},
                        {"time", v.time},
                        {"title", std::move(v.title)},
                        {"content", std::move(v.content)},
                        {"words", v.words}});
  }
  reply(shell::Reply::resolve(json{{"versions", std::move(versions)}}));
}

void forgetPageHistory(Context& c, const json& args, const shell::ReplyTo& reply) {
  auto pages = stringListArg(args, "forget_page_history", "pages");
  if (!pages.ok()) return reply(shell::Reply::reject(pages.error()));
  reply(fromStatus(history::forget(c.store, pages.value())));
}

// Returns the problem instead of replying, which leaves the answer to the save with the caller. No
// `versions` key means nothing to keep, but an explicit null goes on to versionsOf and is reported
// as no list, unlike in keepVersions.
std::optional<std::string> keepSavedVersions(Context& c, const json& args) {
  if (!args.is_object() || !args.contains("versions")) return std::nullopt;
  auto versions = versionsOf(args["versions"], "save_notebook");
  // Only a malformed argument is wrapped in this text; an error from history::keep goes back as it
  // came.
  if (!versions.ok()) return texts::fill(texts::kHistoryNotKept, {versions.error()});
  auto kept = history::keep(c.store, versions.value());
  if (!kept.ok()) return kept.error();
  return std::nullopt;
}

}  // namespace app
