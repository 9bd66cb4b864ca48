// A bridge call's arguments as its command reads them: each named member, of
// the type the command needs, or the exact text that says why it cannot be
// used (texts/texts.h), which the page shows as it stands. Members a command
// does not read are ignored; a value that is not an object has none.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace app {

// The string argument `name` of `command`; it lasts as long as `args`.
util::Result<std::string_view> stringArg(const nlohmann::json& args, std::string_view command,
                                         std::string_view name);

// The same for an argument that may be left out: nothing when it is.
util::Result<std::optional<std::string_view>> optionalStringArg(const nlohmann::json& args,
                                                                std::string_view command,
                                                                std::string_view name);

// The boolean argument `name` of `command`; false when it is left out.
util::Result<bool> flagArg(const nlohmann::json& args, std::string_view command, std::string_view name);

// The argument `name` of `command` as a list of strings.
util::Result<std::vector<std::string>> stringListArg(const nlohmann::json& args,
                                                     std::string_view command,
                                                     std::string_view name);

// The error of the argument `name` of `command`, for `reason`.
util::Error argError(std::string_view command, std::string_view name, std::string_view reason);

// How an argument error describes the value it found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "sequence" or "map".
std::string describeValue(const nlohmann::json& value);

}  // namespace app
