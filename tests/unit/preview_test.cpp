// The notebook's preview reads the text as JSON.parse would: the ids of all
// pages in their order, the records asked for as stored, or nothing.
#include "main/preview.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Flat form of a preview's outcome: a refusal is `read` false with both lists empty, so a notebook
// without pages (`read` true, lists empty) stays distinct from text that was refused.
struct Seen {
  bool read;
  std::vector<std::string> ids;
  Records records;
};

// Copies the records into strings of their own, so the result stays valid after `text` is gone;
// callers pass temporaries that end with the calling statement.
Seen previewOf(const std::string& text, const std::vector<std::string>& wanted) {
  auto preview = app::previewNotebook(text, wanted);
  if (!preview) return {false, {}, {}};
  Records records;
  for (const auto& [id, record] : preview->records) records.emplace_back(id, std::string(record));
  return {true, preview->ids, records};
}

// `ids` follows the order in the text, while `records` follows `wanted`: the third case asks for
// p"2 before home and gets them that way round. An id not in the notebook, such as "gone", is left
// out, and "a" asked for twice gives one record.
TEST(Preview, ReadsTheIdsAndTheRecordsAskedForAsJsonParseDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> wanted;
    std::vector<std::string> ids;
    Records records;
  };
  // In the first case the "}" inside a string must not end the record of p1. In the second,
  // "pages" inside an array is a value and not the member looked for, and the spaces around 5 are
  // not part of its record.
  const Case cases[] = {
      {"plain", R"({"pages":{"home":{"id":"home"},"p1":{"id":"p1","t":[1,{"a":"}"}]}}})", {"p1", "gone"},
       {"home", "p1"}, {{"p1", R"({"id":"p1","t":[1,{"a":"}"}]})"}}},
      {"members around pages, white space", " {\"a\": [\"pages\", {\"x\": 1}] ,\n \"pages\" : { \"home\" : 5 } , \"z\":null } ",
       {"home"}, {"home"}, {{"home", "5"}}},
      {"escaped quotes and backslashes in strings",
       R"({"pages":{"home":{"c":"say \"hi\" \\","d":"\\\"}"},"p\"2":{"c":"\\\\"}}})", {"p\"2", "home"},
       {"home", "p\"2"}, {{"p\"2", R"({"c":"\\\\"})"}, {"home", R"({"c":"say \"hi\" \\","d":"\\\"}"})"}}},
      {"an id written with escapes", R"({"pages":{"\u0068ome":1,"\ud83d\udd8b":2}})", {"home", "🖋"},
       {"home", "🖋"}, {{"home", "1"}, {"🖋", "2"}}},
      {"a repeated id keeps its place and takes the last value", R"({"pages":{"a":1,"b":2,"a":3}})", {"a", "a"},
       {"a", "b"}, {{"a", "3"}}},
      {"a repeated member pages: the last counts", R"({"pages":{"a":1},"x":0,"pages":{"b":2}})", {"a", "b"},
       {"b"}, {{"b", "2"}}},
      {"no pages", R"({"pages":{}})", {"home"}, {}, {}},
  };
  for (const Case& c : cases) {
    const Seen seen = previewOf(c.text, c.wanted);
    EXPECT_TRUE(seen.read) << c.name;
    EXPECT_EQ(seen.ids, c.ids) << c.name;
    EXPECT_EQ(seen.records, c.records) << c.name;
  }
}

TEST(Preview, GivesNothingForTextThatIsNoNotebook) {
  const std::string texts[] = {
      "",
      "[]",
      R"({"notes":{}})",
      R"({"pages":[]})",
      R"({"pages":null})",
      R"({"pages":{"a":1}} trailing)",
      R"({"pages":{"a":1})",
      R"({"pages":{"a":"unclosed}})",
      R"({"pages":{"a":{"b":[1,2}})",
      R"({"pages":{"a" 1}})",
      R"({"pages":{"a":}})",
      R"({"pages":{"a":1,}})",
  };
  for (const std::string& text : texts) EXPECT_FALSE(previewOf(text, {"a"}).read) << text;
}

TEST(Preview, StepsOverAnyNestingWithoutAStack) {
  // With 200000 levels, a reader that called itself once per bracket could exhaust the call stack.
  // Finding "b" afterwards shows that the end of the nested value was matched correctly.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const Seen seen = previewOf(R"({"pages":{"a":)" + deep + R"(,"b":1}})", {"b"});
  EXPECT_TRUE(seen.read);
  EXPECT_EQ(seen.ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(seen.records, (Records{{"b", "1"}}));
}

// What the page gets: only for a notebook large enough to be worth it, and
// only when every record asked for is JSON the page can take.
TEST(PreviewValue, IsTheIdsAndRecordsOfALargeNotebookOrNull) {
  using nlohmann::json;
  // `record` for page "p1", then a filler that brings the text to `size`.
  const auto notebook = [](const std::string& record, std::size_t size) {
    const std::string head = R"({"pages":{"home":{"id":"home"},"p1":)" + record + R"(},"pad":")";
    // The 2 stands for the closing quote and brace added after the filler. `size` must be at least
    // head.size() + 2, or the unsigned subtraction wraps round.
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  // Exactly kPreviewFrom bytes is the smallest size accepted; the first row below is one byte
  // shorter and gives null.
  const std::string large = notebook(R"({"id":"p1","n":[1,2]})", app::kPreviewFrom);
  ASSERT_EQ(large.size(), app::kPreviewFrom);
  EXPECT_EQ(app::previewValue(large, {"p1", "gone"}),
            json::parse(R"({"ids":["home","p1"],"pages":{"p1":{"id":"p1","n":[1,2]}}})"));

  const struct {
    const char* name;
    std::string text;
  } none[] = {
      {"one byte too small", notebook(R"({"id":"p1"})", app::kPreviewFrom - 1)},
      {"a record asked for that is no JSON", notebook(R"({"id":tru})", app::kPreviewFrom)},
      {"no notebook", "[" + std::string(app::kPreviewFrom, ' ') + "]"},
  };
  for (const auto& c : none) EXPECT_EQ(app::previewValue(c.text, {"p1"}), nullptr) << c.name;
}

}  // namespace
