// A 64-bit FNV-1a digest: quick, stable across runs and builds, for telling
// texts apart (backups) and naming things after a path (the instance name).
// Not for security.
#pragma once

#include <cstdint>
#include <string_view>

namespace util {

inline std::uint64_t digest64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace util
