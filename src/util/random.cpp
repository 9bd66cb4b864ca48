// The system's random source, read through getrandom().
#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "texts/texts.h"

namespace util {

// Fills the eight bytes of n in place, asking again for the remainder whenever getrandom()
// delivers fewer.
std::uint64_t random64() {
  std::uint64_t n = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&n);
  std::size_t got = 0;
  while (got < sizeof n) {
    const ssize_t r = ::getrandom(bytes + got, sizeof n - got, 0);
    // A signal can interrupt the call before it delivers a byte, so EINTR goes round again.
    if (r > 0) got += static_cast<std::size_t>(r);
    else if (errno != EINTR) throw std::runtime_error(std::string(texts::kNoRandomSource));
  }
  return n;
}

}  // namespace util
