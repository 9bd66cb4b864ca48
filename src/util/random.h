// Random numbers from the system's random source, for whatever must not be
// guessed (the bridge's key, the style nonce) or must not collide (the names
// of temporary files). The one source of randomness in the host.
#pragma once

#include <cstdint>

namespace util {

// 64 random bits from getrandom(), which waits once, early in a boot, until
// the system's source is seeded. Thread-safe. Throws std::runtime_error with
// texts::kNoRandomSource only where the system has no such source (a kernel
// older than 3.17): nothing the host can start without.
std::uint64_t random64();

}  // namespace util
