// The texts table's one function: placeholders filled in order, whatever the
// values hold (paths and SQL statements can hold "{}" themselves).
#include "texts/texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TextsFill, FillsEachPlaceholderOnceInOrder) {
  struct Case {
    std::string_view pattern;
    std::initializer_list<std::string_view> values;
    std::string expected;
  };
  const Case cases[] = {
      {"command {} failed: {}", {"save", "out of memory"}, "command save failed: out of memory"},
      {"no placeholder", {"unused"}, "no placeholder"},
      // A value is never read as a pattern: its own "{}" stays.
      {"the notebook in {} is open", {"/home/{}/data"}, "the notebook in /home/{}/data is open"},
      {"{}{}", {"{", "}"}, "{}"},
      // A placeholder left without a value stays as it is.
      {"{} in {} at offset {}", {"near", "SELECT"}, "near in SELECT at offset {}"},
      {"{} (os error {})", {"", "2"}, " (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(texts::fill(c.pattern, c.values), c.expected) << c.pattern;
}

}  // namespace
