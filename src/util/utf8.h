// UTF-8 checking and lossy decoding for text that crosses from C libraries
// (SQLite, the embedded document) into the host's std::string values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Where a byte string stops being valid UTF-8. `invalidLength` is the length of
// the bad sequence, or empty when the input ends in the middle of a sequence.
struct Utf8Error {
  std::size_t validUpTo = 0;
  std::optional<std::size_t> invalidLength;

  // texts::kInvalidUtf8 or texts::kIncompleteUtf8, filled in.
  std::string describe() const;
};

// Returns the first error, or nothing when `bytes` is valid UTF-8 (no
// surrogates, no overlong forms, nothing above U+10FFFF).
std::optional<Utf8Error> checkUtf8(std::string_view bytes);

// Returns `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

}  // namespace util
