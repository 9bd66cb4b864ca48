// The commands on the pages' history (store/history.h): versions kept before
// a page is replaced whole outside a save, a page's versions for the history
// dialog, the history of pages deleted for good; and the versions a save
// carries, kept once the notebook's write has succeeded. The routes are in
// commands.cpp.
#pragma once

#include <optional>
#include <string>

#include "main/commands.h"

namespace app {

// keep_versions {versions}: keeps them; null. `versions` is a list of
// {page, time, title, content, words}, or the JSON text of one.
void keepVersions(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// page_versions {page}: {versions: [{version, time, title, content, words}],
// newest first}; none when the page has no history.
void pageVersions(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// forget_page_history {pages}: the versions of those pages go; null.
void forgetPageHistory(Context& c, const nlohmann::json& args, const shell::ReplyTo& reply);

// After a save stored the notebook: keeps the versions given in its optional
// argument `versions` (as keep_versions takes them). Gives why they could not
// be kept, or nothing: the save has succeeded either way.
std::optional<std::string> keepSavedVersions(Context& c, const nlohmann::json& args);

}  // namespace app
