// Reading a call's arguments, and the texts of the arguments a command
// cannot use.
#include "main/arguments.h"

#include <array>
#include <charconv>

#include "texts/texts.h"

namespace app {
namespace {

using nlohmann::json;

// The member `name` of the call's arguments, or null.
const json* memberOf(const json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  // The pointer leads into `args` itself, so what is read through it lasts no longer than `args`.
  // A member that is present but null gives a pointer to that null, not nullptr.
  return it == args.end() ? nullptr : &*it;
}

util::Error missingArg(std::string_view command, std::string_view name) {
  return argError(command, name, texts::fill(texts::kMissingKey, {command, name}));
}

// Reads the string argument `name` of `command`, or says why it cannot. One
// that is not `required` and is missing reads as nothing.
util::Result<std::optional<std::string_view>> readString(const json& args, std::string_view command,
                                                         std::string_view name, bool required) {
  const json* member = memberOf(args, name);
  if (!member) {
    // Only absence counts as left out: an explicit null goes on to the type check and is refused
    // there, even when the argument is optional.
    if (!required) return std::optional<std::string_view>();
    return missingArg(command, name);
  }
  if (!member->is_string()) {
    return argError(command, name, texts::fill(texts::kExpectedString, {describeValue(*member)}));
  }
  // The view must rest on the string held in `args`; one on a copy from get<std::string>() would
  // dangle on return.
  return std::optional<std::string_view>(member->get_ref<const json::string_t&>());
}

// The shortest digits that read back as `v`, written out without an exponent:
// 1e21 is "1000000000000000000000", 1e-7 is "0.0000001".
std::string plainDecimal(double v) {
  // The longest output in this form, such as "-1.7976931348623157e+308", takes 24 characters, so
  // the buffer cannot run out and the error code goes unread.
  std::array<char, 64> buf;
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 std::chars_format::scientific).ptr;
  const std::string sci(buf.data(), end);  // "-1.8446744073709552e+19"
  const auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  // stoi takes the sign and leading zeros as written: "+19" gives 19, "-07" gives -7.
  const int exponent = std::stoi(sci.substr(e + 1));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int point = 1 + exponent;  // digits before the decimal point
  std::string out;
  // Whole numbers: 1e21 has the one digit "1" and `point` 22, so 21 zeros follow. When `point`
  // equals the digit count, as for 15, nothing is added, not even a decimal point.
  if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(point - digits.size(), '0');
  } else if (point <= 0) {
    // Below 1: 1e-7 gives `point` -6, so six zeros go before the digit; 0.5 gives `point` 0 and
    // none.
    out = "0." + std::string(-point, '0') + digits;
  } else {
    // 12.5 comes as "1.25e+01": digits "125" and `point` 2 split into "12" and "5".
    out = digits.substr(0, point) + "." + digits.substr(point);
  }
  return negative ? "-" + out : out;
}

}  // namespace

util::Result<std::string_view> stringArg(const json& args, std::string_view command,
                                         std::string_view name) {
  auto arg = readString(args, command, name, true);
  if (!arg.ok()) return util::Error{arg.error()};
  // With `required` true, a success holds a value.
  return *arg.value();
}

util::Result<bool> flagArg(const json& args, std::string_view command, std::string_view name) {
  const json* member = memberOf(args, name);
  if (!member) return false;
  if (!member->is_boolean()) {
    return argError(command, name, texts::fill(texts::kExpectedBoolean, {describeValue(*member)}));
  }
  return member->get<bool>();
}

util::Result<std::optional<std::string_view>> optionalStringArg(const json& args,
                                                                std::string_view command,
                                                                std::string_view name) {
  return readString(args, command, name, false);
}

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
      // One item of another type refuses the whole list, and the text describes that item. An
      // empty array passes as an empty list.
      return argError(command, name, texts::fill(texts::kExpectedString, {describeValue(item)}));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

util::Error argError(std::string_view command, std::string_view name, std::string_view reason) {
  return util::Error{texts::fill(texts::kInvalidArgument, {name, command, reason})};
}

std::string describeValue(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return std::string(texts::kValueNull);
    case json::value_t::boolean:
      return std::string(value.get<bool>() ? texts::kValueTrue : texts::kValueFalse);
    case json::value_t::number_integer:
      return texts::fill(texts::kValueInteger, {std::to_string(value.get<std::int64_t>())});
    case json::value_t::number_unsigned:
      // Read as unsigned because the parser stores non-negative integers so, and those above the
      // signed range would not fit std::int64_t. Integers too large even for 64 bits arrive as
      // floating point and go through plainDecimal.
      return texts::fill(texts::kValueInteger, {std::to_string(value.get<std::uint64_t>())});
    case json::value_t::number_float:
      return texts::fill(texts::kValueFloat, {plainDecimal(value.get<double>())});
    case json::value_t::array: return std::string(texts::kValueSequence);
    case json::value_t::object: return std::string(texts::kValueMap);
    // dump() gives the string as JSON, quoted and with its control characters escaped.
    case json::value_t::string: return texts::fill(texts::kValueString, {value.dump()});
    default: return std::string(texts::kValueOther);
  }
}

}  // namespace app
