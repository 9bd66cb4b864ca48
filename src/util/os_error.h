// The text of a failed system call, as every host text about files writes it:
// the system's description, then " (os error N)".
#pragma once

#include <cstring>
#include <string>

#include "texts/texts.h"
#include "util/result.h"

namespace util {

inline Error osError(int code) {
  return Error{texts::fill(texts::kOsError, {std::strerror(code), std::to_string(code)})};
}

}  // namespace util
