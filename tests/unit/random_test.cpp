// The random source: every one of the 64 bits is drawn, and draws differ.
#include "util/random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A fill cut short (fewer than eight bytes read) or a fixed seed shows here:
// among 256 draws each bit is both set and clear, and no draw repeats. By
// chance alone this fails about once in 2^49 runs (two equal draws).
TEST(Random, EveryBitVariesAndDrawsDiffer) {
  std::uint64_t everSet = 0, everClear = 0;
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 256; ++i) {
    const std::uint64_t n = util::random64();
    everSet |= n;
    everClear |= ~n;
    seen.insert(n);
  }
  EXPECT_EQ(everSet, ~std::uint64_t{0});
  EXPECT_EQ(everClear, ~std::uint64_t{0});
  EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
