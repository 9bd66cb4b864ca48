// SHA-256 of a byte string, as 64 lower-case hexadecimal digits: the name a
// picture is stored under, so that the same bytes are stored once.
#pragma once

#include <string>
#include <string_view>

namespace util {

std::string sha256Hex(std::string_view bytes);

}  // namespace util
