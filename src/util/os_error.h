// The text of a failed system call, as every host text about files writes it:
// the system's description, then " (os error N)".
#pragma once

#include <cstring>
#include <string>

#include "util/result.h"

namespace util {

inline Error osError(int code) {
  return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace util
