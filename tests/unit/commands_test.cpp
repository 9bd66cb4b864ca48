// The command handler's routing, argument decoding and every error text.
#include "main/commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "main/arguments.h"
#include "main_thread.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;

// Drives the command handler with JSON arguments against a real store and compares whole replies,
// so that result values and error wording are both pinned. Plain commands go through `call`, which
// hands over only the state and gets the reply back directly; work on the backups' queue goes
// through a context and a callback, and the test pumps the main thread until the reply arrives.
// The fixtures stack up: the store and its folder come first, then the backups in a folder beside
// the database. Several tests open the same database through sqlite to play another program, so
// they depend on its path and on the layout of its `kv` table.
class CommandsTest : public WithStore {
 protected:
  // Passes the state without any backups, which is why a well-formed `list_backups` or
  // `delete_backup` in the table below is answered with "backups are not available".
  shell::Reply call(const std::string& command, const json& args) {
    return app::handleCommand(*state, command, args);
  }
};

TEST_F(CommandsTest, EveryMalformedCallGetsItsExactText) {
  struct Case {
    std::string command;
    std::string args;  // JSON
    std::string error;
  };
  // The part shared by the rows where `key` is at fault; with {"key":null} the whole text is this
  // prefix followed by "invalid type: null, expected a string".
  const std::string setKey = "invalid args `key` for command `set_store`: ";
  // The rows also fix the order of the checks. `{}` lacks both `key` and `value` for `set_store`,
  // yet only `key` is named. Arguments come before the availability of backups: `delete_backup`
  // with `{}` reports the missing name, and only with a name does it say that backups are not
  // available. Command names match exactly, down to case and a trailing space. Arguments that are
  // no object, such as `[]`, count as having no keys, and a bad element in `keys` is described by
  // itself, not as a bad sequence.
  const Case cases[] = {
      {"GET_STORE", R"({"key":"k"})", "command GET_STORE not found"},
      {"", "{}", "command  not found"},
      {"get_store ", R"({"key":"k"})", "command get_store  not found"},
      {"set_store", "{}", setKey + "command set_store missing required key key"},
      {"set_store", R"({"key":"k"})",
       "invalid args `value` for command `set_store`: command set_store missing required key value"},
      {"set_store", "[]", setKey + "command set_store missing required key key"},
      {"set_store", "\"key\"", setKey + "command set_store missing required key key"},
      {"set_store", R"({"key":null})", setKey + "invalid type: null, expected a string"},
      {"set_store", R"({"key":true})", setKey + "invalid type: boolean `true`, expected a string"},
      {"set_store", R"({"key":false})", setKey + "invalid type: boolean `false`, expected a string"},
      {"set_store", R"({"key":5})", setKey + "invalid type: integer `5`, expected a string"},
      {"set_store", R"({"key":-12})", setKey + "invalid type: integer `-12`, expected a string"},
      {"set_store", R"({"key":18446744073709551615})",
       setKey + "invalid type: integer `18446744073709551615`, expected a string"},
      {"set_store", R"({"key":1.5})", setKey + "invalid type: floating point `1.5`, expected a string"},
      {"set_store", R"({"key":[1]})", setKey + "invalid type: sequence, expected a string"},
      {"set_store", R"({"key":{}})", setKey + "invalid type: map, expected a string"},
      {"set_store", R"({"key":"k","value":7})",
       "invalid args `value` for command `set_store`: invalid type: integer `7`, expected a string"},
      {"get_store", R"({"key":5})",
       "invalid args `key` for command `get_store`: invalid type: integer `5`, expected a string"},
      {"remove_store", R"({"value":"v"})",
       "invalid args `key` for command `remove_store`: command remove_store missing required key key"},
      {"remove_stores", R"({"key":"k"})",
       "invalid args `keys` for command `remove_stores`: command remove_stores missing required key keys"},
      {"remove_stores", R"({"keys":"k"})",
       "invalid args `keys` for command `remove_stores`: invalid type: string \"k\", expected a sequence of strings"},
      {"remove_stores", R"({"keys":["k",5]})",
       "invalid args `keys` for command `remove_stores`: invalid type: integer `5`, expected a string"},
      {"copy_store", R"({"to":"t"})",
       "invalid args `key` for command `copy_store`: command copy_store missing required key key"},
      {"copy_store", R"({"key":"k","to":null})",
       "invalid args `to` for command `copy_store`: invalid type: null, expected a string"},
      {"backup_now", "{}",
       "invalid args `kind` for command `backup_now`: command backup_now missing required key kind"},
      {"backup_now", R"({"kind":"start"})",
       "invalid args `kind` for command `backup_now`: unknown backup kind start"},
      {"backup_now", R"({"kind":"import","value":5})",
       "invalid args `value` for command `backup_now`: invalid type: integer `5`, expected a string"},
      {"backup_now", R"({"kind":"import"})", "backups are not available"},
      {"save_notebook", R"({"key":"ideaweave_data_v1"})",
       "invalid args `value` for command `save_notebook`: command save_notebook missing required key value"},
      {"read_backup", R"({"name":1})",
       "invalid args `name` for command `read_backup`: invalid type: integer `1`, expected a string"},
      {"list_backups", "{}", "backups are not available"},
      {"delete_backup", "{}",
       "invalid args `name` for command `delete_backup`: command delete_backup missing required key name"},
      {"delete_backup", R"({"name":"backup-x.json"})", "backups are not available"},
  };
  for (const Case& c : cases) {
    // The arguments are parsed here, so a row holding broken JSON ends the test with an exception
    // instead of passing for a refused call.
    const shell::Reply r = call(c.command, json::parse(c.args));
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    // Wrapping the expected text in json makes the comparison demand a JSON string, not just
    // matching characters.
    EXPECT_EQ(r.value, json(c.error)) << c.command << " " << c.args;
  }
}

TEST(DescribeValue, FloatsAreTheShortestDigitsWithoutExponent) {
  // The JSON text decides the type before anything is described: a fraction or an exponent makes a
  // double, and so does an integer beyond uint64. Thus 5.0 stays a floating point although it
  // prints as `5`, 123.456e2 prints as `12345.6`, and 1e+21 is written out as a 1 with 21 zeros.
  // The last two rows are the limits of int64, which must keep every digit and so must not pass
  // through a double.
  const std::pair<const char*, const char*> cases[] = {
      {"1.5", "floating point `1.5`"},
      {"-0.25", "floating point `-0.25`"},
      {"1e+21", "floating point `1000000000000000000000`"},
      {"18446744073709552000", "floating point `18446744073709552000`"},  // past uint64
      {"1e-7", "floating point `0.0000001`"},
      {"123.456e2", "floating point `12345.6`"},
      {"5.0", "floating point `5`"},
      {"9223372036854775807", "integer `9223372036854775807`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(app::describeValue(json::parse(text)), expected) << text;
  }
}

// Arguments are decoded before the store is touched: a missing or null `value` is an error, not a
// request to clear the key, so v1 must still be there after both refusals.
TEST_F(CommandsTest, AFailedSetLeavesTheStoredValue) {
  ASSERT_TRUE(call("set_store", {{"key", "k"}, {"value", "v1"}}).ok);
  EXPECT_FALSE(call("set_store", {{"key", "k"}}).ok);
  EXPECT_FALSE(call("set_store", {{"key", "k"}, {"value", nullptr}}).ok);
  EXPECT_EQ(call("get_store", {{"key", "k"}}).value, "v1");
}

// Null stands for two things, a key that is not stored and a command with nothing to return. An
// empty string is a stored value and has to come back as "", distinct from null.
TEST_F(CommandsTest, ResultsAreTheStringOrNull) {
  EXPECT_EQ(call("get_store", {{"key", "k"}}).value, nullptr);
  // An argument the command does not know, here `extra`, is ignored rather than refused.
  const shell::Reply set = call("set_store", {{"key", "k"}, {"value", ""}, {"extra", 1}});
  EXPECT_TRUE(set.ok);
  EXPECT_EQ(set.value, nullptr);
  const shell::Reply got = call("get_store", {{"key", "k"}});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.value, "");
  const shell::Reply removed = call("remove_store", {{"key", "k"}, {"value", "ignored"}});
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, nullptr);
  EXPECT_EQ(call("get_store", {{"key", "k"}}).value, nullptr);
}

TEST_F(CommandsTest, RemoveStoresTakesEveryKeyAndCopyStoreKeepsAValueAside) {
  for (const char* k : {"a", "b", "c"}) {
    // Each key holds its own name as value, so reading "a" under `spare` later proves which key it
    // was copied from.
    ASSERT_TRUE(call("set_store", {{"key", k}, {"value", k}}).ok);
  }
  const shell::Reply copied = call("copy_store", {{"key", "a"}, {"to", "spare"}});
  EXPECT_TRUE(copied.ok);
  EXPECT_EQ(copied.value, nullptr);
  // Copying a key that is not stored succeeds and creates nothing; `spare2` still reads as null at
  // the end.
  EXPECT_TRUE(call("copy_store", {{"key", "never"}, {"to", "spare2"}}).ok);
  // The inner braces become a JSON array because their elements are plain strings, not pairs. An
  // absent key in the list does not make the command fail, and "c", which is not listed, must
  // survive.
  const shell::Reply removed = call("remove_stores", {{"keys", {"a", "b", "never"}}});
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, nullptr);
  EXPECT_EQ(call("get_store", {{"key", "a"}}).value, nullptr);
  EXPECT_EQ(call("get_store", {{"key", "b"}}).value, nullptr);
  EXPECT_EQ(call("get_store", {{"key", "c"}}).value, "c");
  EXPECT_EQ(call("get_store", {{"key", "spare"}}).value, "a");
  EXPECT_EQ(call("get_store", {{"key", "spare2"}}).value, nullptr);
}

// Whatever the store reports reaches the page as the store's own text: for
// a table that another program replaced, then for a lock that a failing task
// poisoned for good.
TEST_F(CommandsTest, StoreFailuresPassThroughUnchanged) {
  // Asks the store directly for its three error texts and then expects the same three from the
  // commands, in the same order, so the test need not know how sqlite words them. It works only
  // while all three operations fail.
  const auto expectStoreTexts = [&](const std::string& why) {
    const std::string texts[] = {store::get(*state, "k").error(), store::set(*state, "k", "v").error(),
                                 store::remove(*state, "k").error()};
    const shell::Reply replies[] = {call("get_store", {{"key", "k"}}), call("set_store", {{"key", "k"}, {"value", "v"}}),
                                    call("remove_store", {{"key", "k"}})};
    for (int i = 0; i < 3; i++) {
      EXPECT_FALSE(replies[i].ok) << why << ", command " << i;
      EXPECT_EQ(replies[i].value, texts[i]) << why << ", command " << i;
    }
  };

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/io.lumora.Test/ideaweave.db").c_str(), &other), SQLITE_OK);
  // The new table keeps the name `kv` but has neither a `key` nor a `value` column, so the store's
  // statements no longer fit it.
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE kv; CREATE TABLE kv (name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_FALSE(store::get(*state, "k").ok());
  expectStoreTexts("a foreign table");

  // The exception passes through to the caller and leaves the lock poisoned. This has to be the
  // second half of the test, since the store cannot be used afterwards.
  EXPECT_THROW(state->locked([](sqlite3*) -> util::Status { throw std::bad_alloc(); }),
               std::bad_alloc);
  // The table is still the foreign one, so this text also shows that the poisoned lock is reported
  // ahead of any SQL error.
  EXPECT_EQ(store::get(*state, "k").error(), "poisoned lock: another task failed inside");
  expectStoreTexts("a poisoned lock");
}

// Commands whose work runs on the backups' queue (beside the database) reply
// when it is done, on the main thread.
class BackupCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    // The base class has to run first: it makes the store and the folder in which the backups are
    // placed.
    CommandsTest::SetUp();
    backup::Backups::Hooks hooks;
    // Hands the backups' finished work to `main`, where it waits until `run` pumps it; this gives
    // `meanwhile` its place between the call and the reply.
    hooks.post = [&](std::function<void()> task) { main.post(std::move(task)); };
    backups = std::make_unique<backup::Backups>(dir / "io.lumora.Test/backups", hooks);
  }
  // Sends the call, then runs `meanwhile` before the main thread runs
  // anything the call left to it.
  shell::Reply run(const std::string& command, const json& args,
                   const std::function<void()>& meanwhile = nullptr) {
    app::Context context{*state, backups.get()};
    std::optional<shell::Reply> reply;
    // The reply may be set before this returns, as for a refused argument, or later from the main
    // thread; the optional covers both.
    app::handleCommand(context, command, args, [&](shell::Reply r) { reply = std::move(r); });
    if (meanwhile) meanwhile();
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(main.runUntil([&] { return reply.has_value(); })) << command;
    // Without an answer the caller gets a rejection, so its own checks fail instead of an empty
    // optional being read.
    return reply.value_or(shell::Reply::reject("no answer"));
  }
  // A null value in the reply means the notebook was written. An object with `changed` means it
  // was not, because the database was changed from outside; that reply is still ok, so tests must
  // look at the value.
  shell::Reply save(const std::string& value) { return run("save_notebook", {{"value", value}}); }
  std::string db() const { return dir / "io.lumora.Test/ideaweave.db"; }
  // Writes the notebook over a connection of its own, closed before returning, so the change is
  // complete when the test goes on. The value is pasted between single quotes and must not contain
  // one.
  void outsideWrites(const std::string& value) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
    const std::string sql = "INSERT OR REPLACE INTO kv VALUES ('ideaweave_data_v1', '" + value + "')";
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }

  // Declared before `backups` and therefore destroyed after it, since the hook posts into this
  // object.
  MainThread main;
  std::unique_ptr<backup::Backups> backups;
};

using KeepMyVersionTest = BackupCommandsTest;

TEST_F(BackupCommandsTest, BackupNowKeepsTheStoredNotebookOrTheGivenText) {
  const auto backupNow = [&](const json& args) { return run("backup_now", args); };

  EXPECT_EQ(backupNow({{"kind", "import"}}).value, nullptr);  // nothing stored yet
  ASSERT_TRUE(call("set_store", {{"key", "ideaweave_data_v1"}, {"value", R"({"pages":{"home":{}}})"}}).ok);
  // Without `value` the stored notebook is copied. Its `pages` object has the single entry `home`,
  // hence the count of 1 in the reply.
  const shell::Reply stored = backupNow({{"kind", "unusable"}});
  ASSERT_TRUE(stored.ok) << stored.value;
  EXPECT_EQ(stored.value["kind"], "unusable");
  EXPECT_EQ(stored.value["pages"], 1);
  EXPECT_EQ(readFile(dir / ("io.lumora.Test/backups/" + stored.value["name"].get<std::string>())),
            R"({"pages":{"home":{}}})");
  // With `value` the given text is kept instead of the stored one, even though "mine" is not JSON.
  const shell::Reply given = backupNow({{"kind", "unsaved"}, {"value", "mine"}});
  ASSERT_TRUE(given.ok) << given.value;
  EXPECT_EQ(readFile(dir / ("io.lumora.Test/backups/" + given.value["name"].get<std::string>())), "mine");
}

// A notebook stored with bytes that are not valid UTF-8, or as a BLOB: an
// ordinary read refuses it, a lossy one gives it with U+FFFD for each bad
// sequence and says so, and a backup keeps it exactly as stored.
TEST_F(BackupCommandsTest, AValueThatIsNotTextIsReadLossilyAndCopiedExactly) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  // Binds the bytes with their length straight through sqlite, as text or as a BLOB. The binding
  // decides the stored type, because sqlite does not convert a BLOB to suit its column.
  const auto storeRaw = [&](const std::string& bytes, bool blob) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "INSERT OR REPLACE INTO kv (key, value) VALUES ('ideaweave_data_v1', ?1)", -1, &stmt, nullptr), SQLITE_OK);
    if (blob) sqlite3_bind_blob(stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    else sqlite3_bind_text(stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  };
  const json lossy = {{"key", "ideaweave_data_v1"}, {"lossy", true}};
  struct Case {
    std::string bytes;
    bool blob;
    std::string shown;
    bool repaired;
  };
  // In the first row C3 A9 is a valid é and stays, while each lone E9 opens a three-byte sequence
  // that never follows and becomes one EF BF BD. In the second, F0 9F is one cut-off sequence, so
  // two bytes give a single U+FFFD. The third shows that being a BLOB alone does not count as
  // repaired.
  const Case cases[] = {
      {"{\"pages\":\"caf\xC3\xA9 \xE9t\xE9\"}", false, "{\"pages\":\"caf\xC3\xA9 \xEF\xBF\xBDt\xEF\xBF\xBD\"}", true},
      {"{\"pages\":\"\xF0\x9F\"}", true, "{\"pages\":\"\xEF\xBF\xBD\"}", true},
      {"{\"pages\":\"ok\"}", true, "{\"pages\":\"ok\"}", false},  // a BLOB holding valid text
      {"{\"pages\":\"ok\"}", false, "{\"pages\":\"ok\"}", false},
  };
  for (const Case& c : cases) {
    storeRaw(c.bytes, c.blob);
    // Only the damaged rows must be refused by an ordinary read; the test makes no claim about one
    // for the BLOB that holds valid text.
    if (c.repaired) {
      EXPECT_FALSE(call("get_store", {{"key", "ideaweave_data_v1"}}).ok);
    }
    const shell::Reply read = run("get_store", lossy);
    ASSERT_TRUE(read.ok) << read.value;
    // A lossy read answers with an object, not the bare string, so the page can tell repaired text
    // from intact text.
    EXPECT_EQ(read.value, (json{{"value", c.shown}, {"repaired", c.repaired}})) << c.bytes;
    const shell::Reply copy = run("backup_now", {{"kind", "unusable"}});
    ASSERT_TRUE(copy.ok) << copy.value;
    // Compared with the stored bytes and not with `shown`: the repair must not reach the backup.
    EXPECT_EQ(readFile(dir / ("io.lumora.Test/backups/" + copy.value["name"].get<std::string>())), c.bytes);
  }
  sqlite3_close(other);
  // A key that is not stored gives plain null even for a lossy read, not an object around null.
  EXPECT_EQ(run("get_store", {{"key", "nothing"}, {"lossy", true}}).value, nullptr);
  const shell::Reply wrong = run("get_store", {{"key", "k"}, {"lossy", "yes"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "invalid args `lossy` for command `get_store`: invalid type: string \"yes\", expected a boolean");
}

// A backup is removed by its name only: nothing outside the backup folder,
// nothing in it that is not a backup.
TEST_F(CommandsTest, DeleteBackupRemovesOneBackupOfTheFolderOnly) {
  // Has its own main thread and backups rather than the backup fixture's, because a backup must be
  // in the folder before the backups start.
  MainThread main;
  backup::Backups::Hooks hooks;
  hooks.post = [&](std::function<void()> task) { main.post(std::move(task)); };
  const std::string folder = dir / "io.lumora.Test/backups";
  // Written before the backups start: their first task removes temporary files.
  auto kept = backup::write(folder, "{}", backup::Kind::other, 1000000);
  ASSERT_TRUE(kept.ok()) << kept.error();
  writeFile(folder + "/notes.txt", "mine");
  backup::Backups backups(folder, hooks);
  app::Context context{*state, &backups};
  const auto run = [&](const json& args) {
    std::optional<shell::Reply> reply;
    app::handleCommand(context, "delete_backup", args, [&](shell::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(main.runUntil([&] { return reply.has_value(); }));
    return reply.value_or(shell::Reply::reject("no answer"));
  };

  // The order counts: the first row deletes the backup, and the second asks for the same name
  // again and finds it gone. The others name existing files, the database by a relative path and
  // the notes by an absolute one. A null answer stands for success.
  const std::pair<std::string, json> cases[] = {
      {kept.value().name, nullptr},
      {kept.value().name, "no backup is named " + kept.value().name},
      {"../ideaweave.db", "no backup is named ../ideaweave.db"},
      {folder + "/notes.txt", "no backup is named " + folder + "/notes.txt"},
  };
  for (const auto& [name, answer] : cases) {
    const shell::Reply reply = run({{"name", name}});
    EXPECT_EQ(reply.ok, answer.is_null()) << name;
    EXPECT_EQ(reply.value, answer) << name;
  }
  // The notes file is still in the folder, so an empty list also shows that listing passes over
  // files that are not backups.
  EXPECT_TRUE(backup::list(folder).empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "io.lumora.Test/ideaweave.db"));
  EXPECT_EQ(readFile(folder + "/notes.txt"), "mine");
}

// "Keep my version" when the file at the path is gone, with its folder, or is
// no database: the folder and a new database are made, a file that is no
// database is set aside as it is, and the next save writes this window's
// version there.
TEST_F(KeepMyVersionTest, MakesWhatIsMissingAndSetsAsideWhatIsNoDatabase) {
  // SQLite recognises its files by a fixed 16-byte header, so text that begins otherwise is no
  // database, whatever its length.
  const std::string junk = "Not a database: a letter to my editor.\n" + std::string(3000, '.');
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string foreign;  // the bytes set aside, when any
  };
  // Deleting the folder takes the backups' folder with it. The rename puts a different file at the
  // path, while a handle already open stays with the old one. An empty `foreign` means that
  // nothing is to be set aside.
  const Case cases[] = {
      {"the data folder deleted", [&] { std::filesystem::remove_all(dir / "io.lumora.Test"); }, ""},
      {"a text file renamed onto the path",
       [&] {
         writeFile(dir / "letter.txt", junk);
         std::filesystem::rename(dir / "letter.txt", db());
       },
       junk},
      {"a text file written over it", [&] { writeFile(db(), junk); }, junk},
  };
  for (const Case& c : cases) {
    // Each round starts with a save that must succeed, so it also proves that the round before
    // left a working database.
    ASSERT_EQ(save(R"({"pages":{}})").value, nullptr) << c.what;
    c.change();
    const shell::Reply refused = save("mine");
    ASSERT_TRUE(refused.ok) << c.what;
    ASSERT_TRUE(refused.value.contains("changed")) << c.what << ": " << refused.value;

    const shell::Reply kept = run("keep_my_version", json::object());
    ASSERT_TRUE(kept.ok) << c.what << ": " << kept.value;
    // Nothing at the path can be read as a notebook in these cases, so there is no other version
    // to keep as a backup.
    EXPECT_EQ(kept.value["backup"], nullptr) << c.what;
    if (c.foreign.empty()) {
      EXPECT_EQ(kept.value["setAside"], nullptr) << c.what;
    } else {
      ASSERT_TRUE(kept.value["setAside"].is_string()) << c.what;
      EXPECT_EQ(readFile(kept.value["setAside"].get<std::string>()), c.foreign) << c.what;
    }
    EXPECT_EQ(save("mine").value, nullptr) << c.what;
    // Reads by path instead of through `state`, which would expose a store still writing to a file
    // no longer at that path.
    EXPECT_EQ(store::readAt(db(), "ideaweave_data_v1").value(), "mine") << c.what;
    EXPECT_TRUE(run("set_store", {{"key", "theme"}, {"value", "dark"}}).ok) << c.what;
  }
}

// The version kept as a backup is the one whose stock is accepted: another
// program's write that lands while the backup is being written is noticed by
// the next save, not written over.
TEST_F(KeepMyVersionTest, AWriteThatLandsMeanwhileIsNotWrittenOver) {
  ASSERT_EQ(save("first").value, nullptr);
  outsideWrites("theirs");
  ASSERT_TRUE(save("mine").value.contains("changed"));

  // "later" is written after the command has returned but before the main thread handles anything
  // it left there. The backup must hold "theirs", the version found when the command began.
  const shell::Reply kept = run("keep_my_version", json::object(), [&] { outsideWrites("later"); });
  ASSERT_TRUE(kept.ok) << kept.value;
  EXPECT_EQ(readFile(dir / ("io.lumora.Test/backups/" + kept.value["backup"]["name"].get<std::string>())),
            "theirs");
  const shell::Reply next = save("mine");
  // What was accepted is "theirs", so "later" counts as a new outside change and the save is
  // refused once more.
  EXPECT_EQ(next.value, json({{"changed", texts::kChangedOutside}}));
  EXPECT_EQ(store::readAt(db(), "ideaweave_data_v1").value(), "later");
}

}  // namespace
