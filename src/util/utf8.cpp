// UTF-8 validation with the position and length of the first bad sequence.
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

#include "texts/texts.h"

namespace util {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t loadWord(std::string_view s, std::size_t i) {
  std::uint64_t word;
  std::memcpy(&word, s.data() + i, sizeof word);
  return word;
}

// Checks the sequence that starts at `i`. Returns its length when valid;
// otherwise fills `error` with the length of the bad part (empty when the input
// ends inside the sequence) and returns 0.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::optional<std::size_t>& error) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;

  std::size_t width;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    error = 1;
    return 0;
  }

  for (std::size_t k = 1; k < width; ++k) {
    if (i + k >= s.size()) {
      error.reset();
      return 0;
    }
    const unsigned char c = byte(i + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : isContinuation(c);
    if (!ok) {
      error = k;
      return 0;
    }
  }
  return width;
}

}  // namespace

std::string Utf8Error::describe() const {
  if (invalidLength) {
    return texts::fill(texts::kInvalidUtf8,
                       {std::to_string(*invalidLength), std::to_string(validUpTo)});
  }
  return texts::fill(texts::kIncompleteUtf8, {std::to_string(validUpTo)});
}

std::optional<Utf8Error> checkUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, eight bytes at a time: a notebook is mostly ASCII.
    while (i + 8 <= bytes.size() && (loadWord(bytes, i) & kHighBits) == 0) i += 8;
    if (i == bytes.size()) break;
    std::optional<std::size_t> bad;
    const std::size_t n = sequenceAt(bytes, i, bad);
    if (n == 0) return Utf8Error{i, bad};
    i += n;
  }
  return std::nullopt;
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::optional<std::size_t> bad;
    const std::size_t n = sequenceAt(bytes, i, bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // A sequence cut short by the end of the input is replaced once.
      i = bad ? i + *bad : bytes.size();
    }
  }
  return out;
}

}  // namespace util
