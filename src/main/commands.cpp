// Command routing and argument decoding for the bridge. The texts here are a
// contract with the page, which shows them to the user as they stand.
#include "main/commands.h"

#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/texts.h"

namespace app {
namespace {

using nlohmann::json;

// The member `name` of the call's arguments, or null.
const json* memberOf(const json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

// Reads the string argument `name` of `command`, or says why it cannot.
util::Result<std::string_view> stringArg(const json& args, std::string_view command,
                                         std::string_view name) {
  const auto fail = [&](const std::string& reason) {
    return util::Error{"invalid args `" + std::string(name) + "` for command `" +
                       std::string(command) + "`: " + reason};
  };
  const json* member = memberOf(args, name);
  if (!member) {
    return fail("command " + std::string(command) + " missing required key " + std::string(name));
  }
  if (!member->is_string()) {
    return fail("invalid type: " + describeValue(*member) + ", expected a string");
  }
  return std::string_view(member->get_ref<const json::string_t&>());
}

// Reads the argument `name` of `command` as a list of strings.
util::Result<std::vector<std::string>> stringListArg(const json& args, std::string_view command,
                                                     std::string_view name) {
  const auto fail = [&](const std::string& reason) {
    return util::Error{"invalid args `" + std::string(name) + "` for command `" +
                       std::string(command) + "`: " + reason};
  };
  const json* member = memberOf(args, name);
  if (!member) {
    return fail("command " + std::string(command) + " missing required key " + std::string(name));
  }
  if (!member->is_array()) {
    return fail("invalid type: " + describeValue(*member) + ", expected a sequence of strings");
  }
  std::vector<std::string> out;
  for (const json& item : *member) {
    if (!item.is_string()) {
      return fail("invalid type: " + describeValue(item) + ", expected a string");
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

struct Route {
  std::string_view name;
  shell::Reply (*run)(store::StoreState&, const json&);
};

constexpr std::array<Route, 5> kRoutes{{
    {"get_store", getStore},
    {"set_store", setStore},
    {"remove_store", removeStore},
    {"remove_stores", removeStores},  // the reset: every key at once, or none
    {"copy_store", copyStore},        // keeps a value aside as it is stored
}};

}  // namespace

std::string describeValue(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + plainDecimal(value.get<double>()) + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::string: return "string " + value.dump();
    default: return "value";
  }
}

shell::Reply handleCommand(store::StoreState& state, const std::string& command,
                           const json& args) {
  for (const Route& route : kRoutes) {
    if (route.name != command) continue;
    try {
      return route.run(state, args);
    } catch (const std::exception& e) {
      return shell::Reply::reject(shell::texts::fill(shell::texts::kCommandFault, {command, e.what()}));
    }
  }
  return shell::Reply::reject("command " + command + " not found");
}

}  // namespace app
