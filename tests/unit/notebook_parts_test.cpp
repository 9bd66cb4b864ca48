// The notebook handed over in parts: the parts, merged as the page merges
// them, give what a parse of the whole text gives; texts that cannot be cut
// are read whole; and the read command serves the parts of one read in turn.
#include "main/notebook_parts.h"

#include <gtest/gtest.h>

#include "main/store_commands.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The notebook the parts make, merged as the page merges them: the head's
// notebook, each part's records put into its set in turn.
ordered_json assembled(const app::NotebookParts& parts) {
  const ordered_json head = ordered_json::parse(parts.part(0));
  EXPECT_EQ(head["parts"].get<std::size_t>(), parts.count());
  ordered_json notebook = head["notebook"];
  for (std::size_t n = 1; n < parts.count(); ++n) {
    const ordered_json part = ordered_json::parse(parts.part(n));
    ordered_json& set = notebook[part["set"].get<std::string>()];
    for (const auto& [key, value] : part["records"].items()) set[key] = value;
  }
  return notebook;
}

std::string records(int count, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += "\"" + prefix + std::to_string(i) + "\":{\"id\":\"" + prefix + std::to_string(i) +
           "\",\"content\":\"<p>words of page " + std::to_string(i) + "</p>\"}";
  }
  return out;
}

TEST(NotebookParts, MergedAsThePageMergesThemTheyGiveTheWholeParse) {
  const std::string big(300, 'x');
  const struct {
    const char* what;
    std::string text;
    std::size_t parts;  // with parts of 200 bytes
  } cases[] = {
      {"many records in both sets",
       "{\"idFloor\":40,\"pages\":{" + records(30, "p") + "},\"trash\":{" + records(7, "t") + "},\"path\":[\"home\"]}", 0},
      {"a record larger than a part ends its part",
       "{\"pages\":{\"a\":1,\"big\":\"" + big + "\",\"b\":2}}", 3},
      {"empty sets and a set that is no object stay in the head",
       R"({"pages":{},"trash":[1,2],"other":{"x":{"y":1}}})", 1},
      {"names as stored: escapes, unicode, numbers, a prototype's name",
       "{\"pages\":{\"7\":1,\"2\":2,\"\\u0041\\\"q\":3,\"caf\xC3\xA9\":4,\"__proto__\":{\"id\":5}}}", 0},
      {"no members", "{}", 1},
  };
  for (const auto& c : cases) {
    auto parts = app::NotebookParts::cut(c.text, "stored", 200);
    ASSERT_TRUE(parts.has_value()) << c.what;
    EXPECT_EQ(assembled(*parts).dump(), ordered_json::parse(c.text).dump()) << c.what;
    if (c.parts) {
      EXPECT_EQ(parts->count(), c.parts) << c.what;
    }
    // Every part but the last of a set carries at least a part's worth.
    for (std::size_t n = 1; n + 1 < parts->count(); ++n) {
      const json part = json::parse(parts->part(n));
      const json after = json::parse(parts->part(n + 1));
      if (part["set"] == after["set"]) {
        EXPECT_GE(part["records"].dump().size(), 200u) << c.what << " part " << n;
      }
    }
  }
  // The text taken afterwards is the one read, indexed.
  auto parts = app::NotebookParts::cut(cases[0].text, "stored", 200);
  const app::NotebookText text = std::move(*parts).take();
  EXPECT_EQ(text.text(), cases[0].text);
  EXPECT_EQ(text.id(), "stored");
  EXPECT_EQ(text.members()[1].records.size(), 30u);
}

TEST(NotebookParts, TextsThatCannotBeCutAreReadWhole) {
  for (const char* text : {R"({"pages": {"a":1}})", R"([1,2])", R"({"pages":{"a":1},"pages":{}})",
                           R"({"pages":{"a":1})", "", "nope"}) {
    EXPECT_FALSE(app::NotebookParts::cut(text, "stored").has_value()) << text;
  }
}

class ReadNotebookTest : public WithNotebookCommands {
 protected:
  void store(const std::string& text) {
    ASSERT_TRUE(store::set(*state, app::kNotebookKey, text).ok());
  }
};

TEST_F(ReadNotebookTest, ServesThePartsOfOneReadInTurnThenHoldsItsText) {
  EXPECT_EQ(run("read_notebook", json::object()).value, nullptr);  // nothing stored
  const std::string text = "{\"pages\":{" + records(40000, "p") + "},\"trash\":{}}";
  store(text);
  const shell::Reply head = run("read_notebook", json::object());
  ASSERT_TRUE(head.ok) << head.value;
  const std::size_t count = json::parse(head.value.get<std::string>())["parts"];
  ASSERT_GT(count, 2u);
  // A write between the parts changes none of them: they are all of one read.
  store(R"({"pages":{}})");
  json notebook = json::parse(head.value.get<std::string>())["notebook"];
  for (std::size_t n = 1; n < count; ++n) {
    EXPECT_FALSE(saved.text.has_value()) << "held before the last part";
    const shell::Reply part = run("read_notebook", {{"next", true}});
    ASSERT_TRUE(part.ok) << part.value;
    const json p = json::parse(part.value.get<std::string>());
    for (const auto& [key, value] : p["records"].items()) notebook[p["set"].get<std::string>()][key] = value;
  }
  EXPECT_EQ(notebook, json::parse(text));
  const shell::Reply after = run("read_notebook", {{"next", true}});
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.value, "no read of the notebook in parts is under way");
  // The text read is what a patch of the text as stored is spliced into.
  ASSERT_TRUE(saved.text.has_value());
  EXPECT_EQ(saved.id, "stored");
  EXPECT_EQ(saved.text->text(), text);
}

TEST_F(ReadNotebookTest, APatchAfterTheReadIsSplicedIntoTheTextRead) {
  store("{\"pages\":{" + records(2, "p") + "}}");
  const shell::Reply head = run("read_notebook", json::object());
  ASSERT_EQ(json::parse(head.value.get<std::string>())["parts"], 2);
  ASSERT_TRUE(run("read_notebook", {{"next", true}}).ok);
  json put = json::array({json::array({"\"p9\"", "9"})});
  const json members = json::array({{{"key", "\"pages\""}, {"records", {{"put", put}}}}});
  const shell::Reply saved = run("save_notebook", {{"base", "stored"}, {"id", "s1"}, {"patch", json{{"members", members}}.dump()}});
  EXPECT_EQ(saved.value, nullptr);
  EXPECT_EQ(stored(), "{\"pages\":{" + records(2, "p") + ",\"p9\":9}}");
}

TEST_F(ReadNotebookTest, AWriteOfTheNotebookEndsAReadUnderWay) {
  const std::string text = "{\"pages\":{" + records(40000, "p") + "}}";
  for (const auto& write : {json{{"set_store", {{"key", "ideaweave_data_v1"}, {"value", R"({"pages":{}})"}}}},
                            json{{"save_notebook", {{"id", "w1"}, {"value", R"({"pages":{"w":1}})"}}}},
                            json{{"reload_from_disk", json::object()}}}) {
    store(text);
    ASSERT_TRUE(run("read_notebook", json::object()).ok);
    const auto& [command, args] = *write.items().begin();
    ASSERT_TRUE(run(command, args).ok) << command;
    // The rest would be of a text no longer stored, and held for a patch.
    const shell::Reply part = run("read_notebook", {{"next", true}});
    EXPECT_FALSE(part.ok) << command;
    EXPECT_NE(saved.id, "stored") << command;
  }
}

TEST_F(ReadNotebookTest, ATextThatCannotBeCutIsReadWholeAndANewReadStartsAfresh) {
  store(R"({"pages": {"a":1}})");
  EXPECT_EQ(run("read_notebook", json::object()).value, json({{"whole", true}}));
  EXPECT_FALSE(run("read_notebook", {{"next", true}}).ok);
  store("{\"pages\":{" + records(40000, "p") + "}}");
  ASSERT_TRUE(run("read_notebook", json::object()).ok);
  ASSERT_TRUE(run("read_notebook", {{"next", true}}).ok);
  // Begun again (the page loaded anew): the parts count from the first.
  const shell::Reply again = run("read_notebook", json::object());
  const shell::Reply first = run("read_notebook", {{"next", true}});
  EXPECT_NE(first.value.get<std::string>().find("\"p0\""), std::string::npos);
  EXPECT_TRUE(json::parse(again.value.get<std::string>()).contains("notebook"));
}

}  // namespace
