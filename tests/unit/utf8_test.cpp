// UTF-8 checking: the positions and lengths that the store's error texts name.
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DescribesTheFirstBadSequence) {
  struct Case {
    std::string bytes;
    std::string expected;  // empty: valid
  };
  const Case cases[] = {
      {"plain ascii", ""},
      {"Z\xC3\xBC" "rich \xE2\x80\x8B \xF0\x9F\x96\x8B", ""},
      {"A\xFF", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"A\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"ab\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x96\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      // Long ASCII runs are checked a word at a time: a bad byte anywhere in
      // or after a word, and a sequence cut short at the very end.
      {std::string(15, 'a') + "\xFF", "invalid utf-8 sequence of 1 bytes from index 15"},
      {std::string(16, 'a') + "\xFF" + std::string(9, 'b'), "invalid utf-8 sequence of 1 bytes from index 16"},
      {std::string(17, 'a') + "\xC3\xBC" + std::string(7, 'b') + "\x80", "invalid utf-8 sequence of 1 bytes from index 26"},
      {std::string(24, 'a') + "\xF0\x9F\x96", "incomplete utf-8 byte sequence from index 24"},
      {std::string(40, 'a') + "\xE2\x80\x8B" + std::string(40, 'c'), ""},
  };
  for (const Case& c : cases) {
    auto error = util::checkUtf8(c.bytes);
    EXPECT_EQ(error ? error->describe() : "", c.expected) << c.bytes;
  }
}

TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
  EXPECT_EQ(util::utf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(util::utf8Lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
  EXPECT_EQ(util::utf8Lossy("ok \xE2\x80\x8B"), "ok \xE2\x80\x8B");
}

}  // namespace
