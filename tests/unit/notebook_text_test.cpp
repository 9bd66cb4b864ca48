// The notebook's text and its patches: what counts as written the way
// JSON.stringify writes it, the splice of each kind of patch, the patches
// refused, and the save command that writes a patch through the guarded
// write (the random notebooks and edits are tests/unit/page/patches.test.mjs).
#include "main/notebook_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "main/store_commands.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;

TEST(CanonicalJson, IsWhatJsonStringifyWritesOfWhatItParses) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
      {"\"caf\xC3\xA9 \xF0\x9F\x96\x8B \xE2\x80\xA8\"", true},  // written as they are
      {R"("q\" b\\ \b\f\n\r\t \u0001 \u001f")", true},
      {R"(-12 )", false},                          // white space
      {R"({"a": 1})", false},
      {R"("\/")", false},                          // an escape JSON.stringify does not write
      {R"("\u0041")", false},
      {R"("\u001F")", false},                      // upper-case digits
      {R"("\u000a")", false},                      // written \n
      {R"("\ud800 \udfff")", true},                // lone surrogates, as JSON.stringify writes them
      {R"("\ud83d\udd8b")", false},               // a pair: written as the character
      // Numbers as Number's toString writes them.
      {R"(123456789012345)", true}, {R"(-7)", true}, {R"(0)", true},
      {R"(1.5)", true}, {R"(-0.000001)", true}, {R"(1e-7)", true}, {R"(1e+21)", true},
      {R"(9007199254740992)", true}, {R"(123456789012345680000)", true}, {R"(0.1)", true},
      {R"(1.50)", false}, {R"(1e3)", false}, {R"(1E-7)", false}, {R"(1e21)", false}, {R"(-0)", false},
      {R"(9007199254740993)", false}, {R"(0.10000000000000001)", false}, {R"(1e400)", false},
      {R"({"a":1,"a":2})", false},                 // a name repeated
      {R"({"a":1,"7":1})", false},                 // a parse moves it first
      {R"({"10":1,"2":1})", false},
      {R"({"2":1,"10":1,"a":1,"07":1,"":2})", true},
      {R"({"a":1)", false}, {R"(tru)", false}, {R"("open)", false}, {R"(01)", false}, {"\"\x01\"", false},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(app::isCanonicalJson(text), canonical) << text;
}

constexpr const char* kBase =
    R"({"idFloor":3,"pages":{"home":{"id":"home","t":"H"},"p1":{"id":"p1","t":"one"},"p2":{"id":"p2","t":"two"}},"trash":{}})";

TEST(NotebookText, IndexesMembersAndRecordsAndRefusesWhatItCannotSplice) {
  auto text = app::NotebookText::index(kBase, "a");
  ASSERT_TRUE(text.ok()) << text.error();
  const auto& members = text.value().members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_FALSE(members[0].isSet);
  ASSERT_TRUE(members[1].isSet);
  ASSERT_EQ(members[1].records.size(), 3u);
  const auto& p1 = members[1].records[1];
  EXPECT_EQ(p1.key, "\"p1\"");
  EXPECT_EQ(std::string(kBase).substr(p1.at, p1.size), R"({"id":"p1","t":"one"})");
  EXPECT_TRUE(members[2].isSet);

  for (const char* refused : {"", " {}", R"({"a":1} )", R"({"a" :1})", R"({"a":1,"a":2})", "[1]", R"({"a":1,})"}) {
    EXPECT_FALSE(app::NotebookText::index(refused, "b").ok()) << refused;
  }
  // A set written with white space inside is no set here: only kept whole.
  auto loose = app::NotebookText::index(R"({"pages":{"home": 1}})", "c");
  ASSERT_TRUE(loose.ok()) << loose.error();
  EXPECT_FALSE(loose.value().members()[0].isSet);
  EXPECT_FALSE(loose.value().members()[0].piece.canonical);
}

// Each patch against kBase, and the text it makes, or "" when refused.
// The text `patch` makes of a copy of `text`, identified as "b".
util::Result<app::NotebookText> patched(app::NotebookText text, const json& patch) {
  auto applied = text.applyInPlace(patch, "b");
  if (!applied.ok()) return util::Error{applied.error()};
  return text;
}

TEST(NotebookText, SplicesEachKindOfPatchOrRefusesIt) {
  struct Case {
    const char* name;
    const char* patch;
    const char* made;
  };
  const Case cases[] = {
      {"everything kept", R"({"members":[{"key":"\"idFloor\""},{"key":"\"pages\"","records":{}},{"key":"\"trash\""}]})", kBase},
      {"a record changed, one added, a member changed, one gone",
       R"({"members":[{"key":"\"idFloor\"","value":"4"},{"key":"\"pages\"","records":{"put":[["\"p1\"","{\"id\":\"p1\",\"t\":\"ONE\"}"],["\"p3\"","{\"id\":\"p3\"}"]]}}]})",
       R"({"idFloor":4,"pages":{"home":{"id":"home","t":"H"},"p1":{"id":"p1","t":"ONE"},"p2":{"id":"p2","t":"two"},"p3":{"id":"p3"}}})"},
      {"a record moved to the trash",
       R"({"members":[{"key":"\"idFloor\""},{"key":"\"pages\"","records":{"drop":["\"p1\""]}},{"key":"\"trash\"","records":{"put":[["\"p1\"","{\"id\":\"p1\",\"t\":\"one\",\"trashed\":9}"]]}}]})",
       R"({"idFloor":3,"pages":{"home":{"id":"home","t":"H"},"p2":{"id":"p2","t":"two"}},"trash":{"p1":{"id":"p1","t":"one","trashed":9}}})"},
      {"records in another order, members too",
       R"({"members":[{"key":"\"pages\"","records":{"order":["\"p2\"","\"home\"","\"p1\""]}},{"key":"\"idFloor\""},{"key":"\"manuscript\"","value":"[\"p2\",\"p1\"]"}]})",
       R"({"pages":{"p2":{"id":"p2","t":"two"},"home":{"id":"home","t":"H"},"p1":{"id":"p1","t":"one"}},"idFloor":3,"manuscript":["p2","p1"]})"},
      {"records shrunk before others grown: the pieces kept move both ways",
       R"({"members":[{"key":"\"idFloor\"","value":"12345"},{"key":"\"pages\"","records":{"put":[["\"home\"","0"],["\"p2\"","{\"id\":\"p2\",\"t\":\"two, and a good deal longer now\"}"]]}},{"key":"\"trash\""}]})",
       R"({"idFloor":12345,"pages":{"home":0,"p1":{"id":"p1","t":"one"},"p2":{"id":"p2","t":"two, and a good deal longer now"}},"trash":{}})"},
      {"a record dropped and put again goes last",
       R"({"members":[{"key":"\"pages\"","records":{"drop":["\"home\""],"put":[["\"home\"","1"]]}}]})",
       R"({"pages":{"p1":{"id":"p1","t":"one"},"p2":{"id":"p2","t":"two"},"home":1}})"},
      {"a set given whole is a set from then on", R"({"members":[{"key":"\"pages\"","value":"{\"x\":{\"id\":\"x\"}}"}]})",
       R"({"pages":{"x":{"id":"x"}}})"},
      {"no members", R"({"members":[]})", "{}"},
      {"a member the text lacks", R"({"members":[{"key":"\"other\""}]})", ""},
      {"records of a member that is no set", R"({"members":[{"key":"\"idFloor\"","records":{}}]})", ""},
      {"a record dropped that the text lacks", R"({"members":[{"key":"\"pages\"","records":{"drop":["\"p9\""]}}]})", ""},
      {"an order naming a record the text lacks", R"({"members":[{"key":"\"pages\"","records":{"order":["\"p9\""]}}]})", ""},
      {"an order naming one twice", R"({"members":[{"key":"\"pages\"","records":{"order":["\"p1\"","\"p1\""]}}]})", ""},
      {"a record put that the order leaves out",
       R"({"members":[{"key":"\"pages\"","records":{"order":["\"p1\""],"put":[["\"p2\"","2"]]}}]})", ""},
      {"a record put twice", R"({"members":[{"key":"\"pages\"","records":{"put":[["\"p1\"","1"],["\"p1\"","2"]]}}]})", ""},
      {"a value that is no JSON", R"({"members":[{"key":"\"idFloor\"","value":"4,5"}]})", ""},
      {"a name not written as JSON writes it", R"({"members":[{"key":"\"id\\u0046loor\""}]})", ""},
      {"a member twice", R"({"members":[{"key":"\"idFloor\""},{"key":"\"idFloor\""}]})", ""},
      {"no list of members", R"({"pages":{}})", ""},
  };
  // The text made is indexed as if it had been read: a patch on it works.
  const auto indexedAsRead = [](const app::NotebookText& made, const char* name) {
    auto again = app::NotebookText::index(made.text(), "c");
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value().members().size(), made.members().size()) << name;
    for (std::size_t i = 0; i < again.value().members().size(); ++i) {
      const auto& a = again.value().members()[i];
      const auto& m = made.members()[i];
      EXPECT_EQ(a.piece.at, m.piece.at) << name;
      EXPECT_EQ(a.piece.size, m.piece.size) << name;
      EXPECT_EQ(a.isSet, m.isSet) << name;
      ASSERT_EQ(a.records.size(), m.records.size()) << name;
      for (std::size_t r = 0; r < a.records.size(); ++r) {
        EXPECT_EQ(a.records[r].key, m.records[r].key);
        EXPECT_EQ(a.records[r].at, m.records[r].at);
        EXPECT_EQ(a.records[r].size, m.records[r].size);
      }
    }
  };
  auto base = app::NotebookText::index(kBase, "a");
  ASSERT_TRUE(base.ok());
  for (const Case& c : cases) {
    const bool refused = *c.made == '\0';
    auto made = patched(base.value(), json::parse(c.patch));
    if (refused) {
      EXPECT_FALSE(made.ok()) << c.name;
      if (!made.ok()) {
        EXPECT_EQ(made.error().rfind("the save's patch was refused: ", 0), 0u) << made.error();
      }
    } else {
      ASSERT_TRUE(made.ok()) << c.name << ": " << made.error();
      EXPECT_EQ(made.value().text(), c.made) << c.name;
      EXPECT_EQ(made.value().id(), "b");
      indexedAsRead(made.value(), c.name);
    }
    // In place, in a text with room to grow and in one without: the same
    // text, or, refused, the text as it was.
    for (const bool room : {true, false}) {
      std::string text = kBase;
      text.shrink_to_fit();
      if (room) text.reserve(2 * text.size());
      auto held = app::NotebookText::index(std::move(text), "a");
      ASSERT_TRUE(held.ok());
      const char* where = held.value().text().data();
      const auto applied = held.value().applyInPlace(json::parse(c.patch), "b");
      if (refused) {
        EXPECT_FALSE(applied.ok()) << c.name;
        EXPECT_EQ(held.value().text(), kBase) << c.name;
        EXPECT_EQ(held.value().id(), "a") << c.name;
        continue;
      }
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.error();
      EXPECT_EQ(held.value().text(), c.made) << c.name << (room ? ", with room" : "");
      EXPECT_EQ(held.value().id(), "b");
      indexedAsRead(held.value(), c.name);
      if (room && std::string_view(c.name).find("order") == std::string_view::npos) {
        EXPECT_EQ(held.value().text().data(), where) << c.name << ": made where it was";
      }
    }
  }
}

// A piece that JSON.stringify would write otherwise cannot be kept; a set
// whose names a parse reorders needs its order.
TEST(NotebookText, KeepsOnlyWhatIsWrittenAsJsonStringifyWritesIt) {
  auto odd = app::NotebookText::index(R"({"a":1.50,"pages":{"x":{"n":"\u0041"},"y":1},"trash":{"10":1,"2":2}})", "a");
  ASSERT_TRUE(odd.ok()) << odd.error();
  const std::pair<const char*, bool> cases[] = {
      {R"({"members":[{"key":"\"a\""}]})", false},
      {R"({"members":[{"key":"\"a\"","value":"1.5"}]})", true},
      {R"({"members":[{"key":"\"pages\"","records":{}}]})", false},
      {R"({"members":[{"key":"\"pages\"","records":{"put":[["\"x\"","{\"n\":\"A\"}"]]}}]})", true},
      {R"({"members":[{"key":"\"trash\"","records":{}}]})", false},
      {R"({"members":[{"key":"\"trash\"","records":{"order":["\"2\"","\"10\""]}}]})", true},
  };
  for (const auto& [patch, applies] : cases) EXPECT_EQ(patched(odd.value(), json::parse(patch)).ok(), applies) << patch;
}

// The save command: a patch is spliced into the text the last save stored
// (or, base "stored", the text as stored), written through the guarded
// write, and refused, with nothing written, against any other text.
class PatchSaveTest : public WithNotebookCommands {
 protected:
  shell::Reply patch(const std::string& base, const std::string& id, const json& members) {
    return run("save_notebook", {{"base", base}, {"id", id}, {"patch", json{{"members", members}}.dump()}});
  }
  void outsideWrites(const std::string& value) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/io.lumora.Test/ideaweave.db").c_str(), &other), SQLITE_OK);
    const std::string sql = "INSERT OR REPLACE INTO kv VALUES ('ideaweave_data_v1', '" + value + "')";
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
};

// The members of a patch that puts one record in `pages`.
json putting(const std::string& key, const std::string& record) {
  json put = json::array();
  put.push_back(json::array({key, record}));
  return json::array({{{"key", "\"pages\""}, {"records", {{"put", put}}}}});
}
const json kPutP1 = putting("\"p1\"", "{\"id\":\"p1\"}");
const json kPutP2 = putting("\"p2\"", "2");

TEST_F(PatchSaveTest, APatchIsSplicedIntoTheTextTheLastSaveStored) {
  // Nothing stored: nothing to patch.
  EXPECT_EQ(patch("stored", "s1", kPutP1).value["refused"].get<std::string>().rfind("the save's patch was refused: ", 0), 0u);
  ASSERT_TRUE(run("save_notebook", {{"id", "w1"}, {"value", R"({"pages":{"home":1}})"}}).ok);
  // A whole save's text is not kept twice: it is read back for the patch.
  EXPECT_FALSE(saved.text.has_value());
  EXPECT_EQ(patch("w1", "s2", kPutP1).value, nullptr);
  EXPECT_EQ(stored(), R"({"pages":{"home":1,"p1":{"id":"p1"}}})");
  EXPECT_EQ(patch("s2", "s3", kPutP2).value, nullptr);
  EXPECT_EQ(stored(), R"({"pages":{"home":1,"p1":{"id":"p1"},"p2":2}})");
  // Against a text other than the last stored, nothing is written.
  const shell::Reply stale = patch("s2", "s4", kPutP1);
  ASSERT_TRUE(stale.ok);
  EXPECT_EQ(stale.value, json({{"refused", "the save's patch was refused: it was made against another text than the one stored"}}));
  EXPECT_EQ(stored(), R"({"pages":{"home":1,"p1":{"id":"p1"},"p2":2}})");
  // Base "stored" is the text as stored, whatever this window saved.
  EXPECT_EQ(patch("stored", "s5", json::array({{{"key", "\"pages\""}, {"records", {{"drop", {"\"home\""}}}}}})).value, nullptr);
  EXPECT_EQ(stored(), R"({"pages":{"p1":{"id":"p1"},"p2":2}})");
}

TEST_F(PatchSaveTest, APatchAgainstAStoreChangedOutsideIsRefusedNeverApplied) {
  ASSERT_EQ(run("save_notebook", {{"id", "w1"}, {"value", R"({"pages":{"home":1}})"}}).value, nullptr);
  ASSERT_EQ(patch("w1", "s2", kPutP1).value, nullptr);
  outsideWrites(R"({"pages":{"theirs":1}})");
  const shell::Reply refused = patch("s2", "s3", kPutP2);
  ASSERT_TRUE(refused.ok);
  EXPECT_EQ(refused.value, json({{"changed", "Another program changed the notebook since this window read it."}}));
  EXPECT_EQ(stored(), R"({"pages":{"theirs":1}})");
  // What this window stored is no longer known: a patch on it is refused
  // even once the change is accepted, and a whole save is the way on.
  ASSERT_EQ(run("reload_from_disk", json::object()).value, nullptr);
  EXPECT_TRUE(patch("s2", "s4", kPutP2).value.contains("refused"));
  EXPECT_EQ(stored(), R"({"pages":{"theirs":1}})");
  EXPECT_EQ(run("save_notebook", {{"id", "w2"}, {"value", R"({"pages":{"mine":1}})"}}).value, nullptr);
  EXPECT_EQ(patch("w2", "s5", kPutP2).value, nullptr);
  EXPECT_EQ(stored(), R"({"pages":{"mine":1,"p2":2}})");
  // A write of the notebook's key by other means forgets the text too.
  ASSERT_TRUE(run("set_store", {{"key", "ideaweave_data_v1"}, {"value", R"({"pages":{}})"}}).ok);
  EXPECT_TRUE(patch("s5", "s6", kPutP1).value.contains("refused"));
  EXPECT_EQ(stored(), R"({"pages":{}})");
}

}  // namespace
