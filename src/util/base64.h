// Base64 (RFC 4648, with padding) both ways: how picture bytes travel as text,
// over the bridge and in a JSON export.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string base64Encode(std::string_view bytes);

// The bytes, or nothing when `text` is not base64 (a character outside the
// alphabet, a length that is not a multiple of 4, padding in the middle).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace util
