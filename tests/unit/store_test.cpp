// The store against real SQLite files in temporary folders.
#include "store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "faulty_files.h"
#include "temp_dir.h"

namespace {

// Runs the store's functions on real SQLite files and compares their answers with what an
// independent connection, or a plain read of the file, finds there. Tests on the fixture start
// with an open store; the others prepare a folder or file first and call setup themselves. Tests
// of the guarded write follow a cycle: change the file from outside, see setIfUnchanged report it
// and write nothing, call rebaseline, then write again. Checks that hang on permissions run in a
// forked child, which gives up root and reports through its exit code.
constexpr const char* kId = "io.lumora.Test";

// A second, independent connection, as another process would have: through
// the system's own file layer, whatever faults the store's files suffer.
class Outside {
 public:
  explicit Outside(const std::string& path) {
    // Naming the VFS keeps this connection off whichever one is the process default. The create
    // flag lets a test build a database at a path where there is none, but SQLite does not make
    // folders, so the parent must exist.
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix");
  }
  // Many tests use a temporary Outside, which closes at the end of its statement. Its locks are
  // therefore gone before the store's next call.
  ~Outside() { sqlite3_close(db_); }
  // Takes several statements separated by semicolons. It returns void because ASSERT_EQ needs
  // that; a failure leaves this function but not the test that called it.
  void exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
  }
  // Gives the first column of the first row, which must not be NULL. A statement that fails to
  // prepare also ends as "(no row)", since stepping it does not give SQLITE_ROW. The text is
  // copied before sqlite3_finalize, which invalidates SQLite's pointer.
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::string t = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "(no row)";
    sqlite3_finalize(s);
    return t;
  }
  // Like text(), but for a number; -1 marks a missing row or a failed statement, and no count(*)
  // can be equal to it.
  int count(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

class StoreTest : public ::testing::Test {
 protected:
  // The "data" folder does not exist yet, so setup has to make it. If the assertion fails,
  // googletest skips the test body, so tests may use `state` without checking it.
  void SetUp() override {
    auto opened = store::setup(dir.path() + "/data", kId);
    ASSERT_TRUE(opened.ok()) << opened.error();
    state = std::move(opened).value();
  }
  // The path is put together here from its parts, so a store that placed its file elsewhere would
  // show up. Keeping the data one level down leaves `dir` free for other files, which can then be
  // renamed onto this path within one file system.
  std::string dbPath() const { return dir.path() + "/data/" + kId + "/ideaweave.db"; }

  // For reads that should succeed: an error is recorded as a failure and then looks like a missing
  // key. Tests that expect an error use getError or call store::get directly.
  std::optional<std::string> get(const std::string& key) {
    auto r = store::get(*state, key);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : std::nullopt;
  }
  std::string getError(const std::string& key) {
    auto r = store::get(*state, key);
    return r.ok() ? "(no error)" : r.error();
  }

  // Declared before `state` and so destroyed after it: the store closes its database before the
  // folder goes.
  TempDir dir;
  std::unique_ptr<store::StoreState> state;
};

// The table is made by the exact statement: SQLite keeps its text, less
// "IF NOT EXISTS", as the table's definition in the file.
TEST_F(StoreTest, TheTableIsMadeByTheExactStatement) {
  std::string made = std::string(store::kCreateTable);
  // 14 is the length of the words with their trailing space (2 + 1 + 3 + 1 + 6 + 1), so "CREATE
  // TABLE" is left one space away from the name.
  made.erase(made.find("IF NOT EXISTS "), 14);
  Outside other(dbPath());
  EXPECT_EQ(other.text("SELECT sql FROM sqlite_master WHERE name = 'kv'"), made);
}

TEST_F(StoreTest, ValuesRoundTripByteForByte) {
  // "after" is a separate literal because its "a" and "f" would be read as more digits of the hex
  // escape before it. The length 10 (3 + 1 + 6) is given because a plain C string would end at the
  // nul. The values share one key, so each also replaces the one before.
  const std::string values[] = {
      "plain",
      "",
      "Zürich — “quotes” ✍️ 日本語",
      std::string("link\xE2\x80\x8B") + "after",
      std::string("nul\0inside", 10),
      std::string(3 << 20, 'x'),
      R"({"pages":{"home":{"id":"home","title":"Home","content":"<b>hi</b>","updated":1}}})",
  };
  for (const std::string& v : values) {
    ASSERT_TRUE(store::set(*state, "k", v).ok());
    EXPECT_EQ(get("k"), v);
  }
}

TEST_F(StoreTest, MissingKeyIsNullAndEmptyIsAValue) {
  // std::nullopt means no row, while an empty string is a stored value. A store that mixed up the
  // two would fail on one of these reads.
  EXPECT_EQ(get("never"), std::nullopt);
  ASSERT_TRUE(store::set(*state, "empty", "").ok());
  EXPECT_EQ(get("empty"), std::string());
  ASSERT_TRUE(store::set(*state, "", "empty key").ok());
  EXPECT_EQ(get(""), "empty key");
}

TEST_F(StoreTest, OneRowPerKeyAndKeysAreCaseSensitive) {
  ASSERT_TRUE(store::set(*state, "Key", "first").ok());
  ASSERT_TRUE(store::set(*state, "Key", "second").ok());
  ASSERT_TRUE(store::set(*state, "key", "lower").ok());
  EXPECT_EQ(get("Key"), "second");
  EXPECT_EQ(get("key"), "lower");
  EXPECT_EQ(get("KEY"), std::nullopt);
  // Three writes leave two rows: the second "Key" replaced the first, and "key" has a row of its
  // own.
  EXPECT_EQ(Outside(dbPath()).count("SELECT count(*) FROM kv"), 2);
}

TEST_F(StoreTest, RemoveDeletesAndAMissingKeyIsNoError) {
  EXPECT_TRUE(store::remove(*state, "absent").ok());
  ASSERT_TRUE(store::set(*state, "k", "v").ok());
  ASSERT_TRUE(store::remove(*state, "k").ok());
  EXPECT_EQ(get("k"), std::nullopt);
}

TEST_F(StoreTest, RemoveAllRemovesEveryKeyOrNone) {
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(store::set(*state, k, k).ok());
  // A missing key in the list does not make the removal fail, and "a" still goes.
  ASSERT_TRUE(store::removeAll(*state, {"a", "never"}).ok());
  EXPECT_EQ(get("a"), std::nullopt);
  EXPECT_EQ(get("b"), "b");

  // A removal that fails part-way, after "b" has gone: "b" comes back.
  Outside(dbPath()).exec(
      "CREATE TRIGGER keep_c BEFORE DELETE ON kv WHEN old.key = 'c' "
      "BEGIN SELECT RAISE(ABORT, 'c is kept'); END");
  auto r = store::removeAll(*state, {"b", "c"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "c is kept");
  EXPECT_EQ(get("b"), "b");
  EXPECT_EQ(get("c"), "c");
  // The connection is not left inside a transaction.
  ASSERT_TRUE(store::set(*state, "d", "d").ok());
  // Another connection sees "d" only once it is committed. Had the failed removal left its
  // transaction open, the set above could succeed and this count would still be 0.
  EXPECT_EQ(Outside(dbPath()).count("SELECT count(*) FROM kv WHERE key = 'd'"), 1);
}

TEST_F(StoreTest, CopyKeepsTheValueAsStoredEvenWhenItCannotBeRead) {
  ASSERT_TRUE(store::set(*state, "k", "plain").ok());
  ASSERT_TRUE(store::copy(*state, "k", "spare").ok());
  EXPECT_EQ(get("spare"), "plain");
  // With no source row the copy succeeds and leaves the target as it was, so an earlier spare is
  // not lost.
  ASSERT_TRUE(store::copy(*state, "never", "spare").ok());
  EXPECT_EQ(get("spare"), "plain");

  // The byte ff cannot occur in UTF-8. CAST to TEXT changes the type without checking the bytes,
  // which gives a text value that get refuses but copy has to carry over unchanged.
  Outside(dbPath()).exec("INSERT OR REPLACE INTO kv VALUES ('k', CAST(x'41ff42' AS TEXT))");
  ASSERT_FALSE(store::get(*state, "k").ok());
  ASSERT_TRUE(store::copy(*state, "k", "spare").ok());
  EXPECT_EQ(Outside(dbPath()).count(
                "SELECT count(*) FROM kv WHERE key = 'spare' AND value = CAST(x'41ff42' AS TEXT)"),
            1);
}

TEST_F(StoreTest, DataSurvivesReopening) {
  ASSERT_TRUE(store::set(*state, "k", "kept").ok());
  // Closes the first connection, so the value read below must come from the file.
  state.reset();
  auto again = store::setup(dir.path() + "/data", kId);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(store::get(*again.value(), "k").value(), "kept");
}

// A table made elsewhere, without the declared types, can hold any type.
TEST(StoreForeignValues, ValuesThatAreNotUtf8TextAreRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir / "id");
  Outside outside(dir / "id/ideaweave.db");
  // Without a declared type the column keeps each value's own type. In a TEXT column the number 42
  // would be stored as the text '42', and the Integer case could not arise.
  outside.exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value)");
  auto opened = store::setup(dir.path(), "id");
  ASSERT_TRUE(opened.ok()) << opened.error();
  struct Case {
    std::string sqlValue;
    std::string expected;
  };
  // The last two rows count bytes from 0: in 41 ff 42 the byte at index 1 is invalid by itself,
  // while in 41 e2 82 a three-byte sequence begins at index 1 and the text ends after two of them.
  // The closing "at index 0" is the column.
  const Case cases[] = {
      {"42", "Invalid column type Integer at index: 0, name: value"},
      {"4.5", "Invalid column type Real at index: 0, name: value"},
      {"x'00ff'", "Invalid column type Blob at index: 0, name: value"},
      {"NULL", "Invalid column type Null at index: 0, name: value"},
      {"CAST(x'41ff42' AS TEXT)", "invalid utf-8 sequence of 1 bytes from index 1 at index 0"},
      {"CAST(x'41e282' AS TEXT)", "incomplete utf-8 byte sequence from index 1 at index 0"},
  };
  for (const Case& c : cases) {
    outside.exec("INSERT OR REPLACE INTO kv VALUES ('k', " + c.sqlValue + ")");
    auto r = store::get(*opened.value(), "k");
    EXPECT_EQ(r.ok() ? "(no error)" : r.error(), c.expected) << c.sqlValue;
  }
}

TEST_F(StoreTest, WriteLockHeldPastTheBusyTimeoutFailsAndKeepsTheRow) {
  ASSERT_TRUE(store::set(*state, "k", "before").ok());
  Outside other(dbPath());
  // BEGIN IMMEDIATE takes the write lock at once and the transaction stays open, so the store's
  // write below meets a lock that is not released until the ROLLBACK.
  other.exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO kv VALUES ('x', 'y')");

  // Measured on the steady clock, which changes to the system time do not move. There is just a
  // lower bound, so a slow machine cannot fail the check, while a write that gave up at once
  // would.
  const auto start = std::chrono::steady_clock::now();
  auto written = store::set(*state, "k", "after");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(4500));  // it waited for the busy timeout

  other.exec("ROLLBACK");
  EXPECT_EQ(get("k"), "before");
  EXPECT_TRUE(store::set(*state, "k", "after").ok());
  EXPECT_EQ(get("k"), "after");
}

TEST_F(StoreTest, ForeignTableGivesSqliteMessageWithStatementAndOffset) {
  // The store must let go of its file before the path is unlinked and a different table is made
  // there.
  state.reset();
  ::unlink(dbPath().c_str());
  Outside(dbPath()).exec("CREATE TABLE kv (a TEXT, b TEXT)");
  auto reopened = store::setup(dir.path() + "/data", kId);
  ASSERT_TRUE(reopened.ok()) << reopened.error();  // the table is left as it is
  auto r = store::get(*reopened.value(), "k");
  ASSERT_FALSE(r.ok());
  // Offset 7 is where `value` starts in the statement, right after "SELECT ".
  EXPECT_EQ(r.error(), "no such column: value in SELECT value FROM kv WHERE key = ?1 at offset 7");
  auto w = store::set(*reopened.value(), "k", "v");
  ASSERT_FALSE(w.ok());
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(w.error().rfind("table kv has no column named key", 0), 0u) << w.error();
}

// The notebook's write notices what changed outside since the connection took
// stock, writes nothing then, and goes on once stock is taken anew.
TEST_F(StoreTest, AGuardedWriteNoticesChangesFromOutside) {
  // Runs the guarded write and returns what it noticed. An error is recorded as a test failure and
  // comes back as `none`, so the test goes on to its next check.
  const auto guarded = [&](const std::string& value) {
    auto r = store::setIfUnchanged(*state, "k", value);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : store::Outside::none;
  };
  // Reads by path and not through `state`, whose connection may still hold a file that has since
  // been renamed over or deleted. This is what another program would find.
  const auto storedAtPath = [&] { return store::readAt(dbPath(), "k").value(); };
  // Another database file with its own value of k, made beside this one.
  const auto otherFile = [&](const std::string& name, const std::string& value) {
    // Made in `dir`, outside the data folder. The temporary connection closes before the path is
    // returned, so the file is complete when a case copies or renames it.
    const std::string path = dir / name;
    Outside(path).exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); "
                       "INSERT INTO kv VALUES ('k', '" + value + "')");
    return path;
  };

  EXPECT_EQ(guarded("mine"), store::Outside::none);
  // Neither the write nor the removal by this connection may count as a change from outside, so
  // the guarded write below must go through.
  ASSERT_TRUE(store::set(*state, "theme", "dark").ok());  // this connection's own writes
  ASSERT_TRUE(store::remove(*state, "theme").ok());
  EXPECT_EQ(guarded("mine again"), store::Outside::none);
  EXPECT_EQ(storedAtPath(), "mine again");
  // Another program's write of another key (a setting) changes not the value guarded.
  Outside(dbPath()).exec("INSERT OR REPLACE INTO kv VALUES ('ideaweave_theme', 'light')");
  EXPECT_EQ(guarded("mine once more"), store::Outside::none);
  EXPECT_EQ(storedAtPath(), "mine once more");

  struct Case {
    const char* what;
    std::function<void()> change;
    store::Outside seen;
    std::optional<std::string> theirs;
  };
  // The kind reported depends on what happened to the path. New content in the same file is
  // `changed`, another file at the path is `replaced`, and no file there is `gone`, whether the
  // file or its whole folder was deleted.
  const Case cases[] = {
      {"another connection commits",
       [&] { Outside(dbPath()).exec("INSERT OR REPLACE INTO kv VALUES ('k', 'theirs')"); },
       store::Outside::changed, "theirs"},
      {"a copy written over the file in place",
       [&] {
         std::filesystem::copy_file(otherFile("copy.db", "copied"), dbPath(),
                                    std::filesystem::copy_options::overwrite_existing);
       },
       store::Outside::changed, "copied"},
      {"another file renamed onto the path",
       [&] { std::filesystem::rename(otherFile("renamed.db", "renamed"), dbPath()); },
       store::Outside::replaced, "renamed"},
      {"the file deleted", [&] { std::filesystem::remove(dbPath()); }, store::Outside::gone,
       std::nullopt},
      {"the data folder deleted",
       [&] { std::filesystem::remove_all(dir / ("data/" + std::string(kId))); },
       store::Outside::gone, std::nullopt},
  };
  // The cases run in sequence on one store, each starting from the "mine" that the one before
  // stored. The guarded write must leave the outside value alone; after rebaseline the same call
  // succeeds, and for the two deletions the file has to exist again at the path.
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(guarded("not written"), c.seen) << c.what;
    EXPECT_EQ(storedAtPath(), c.theirs) << c.what;
    ASSERT_TRUE(store::rebaseline(*state).ok()) << c.what;
    EXPECT_EQ(guarded("mine"), store::Outside::none) << c.what;
    EXPECT_EQ(storedAtPath(), "mine") << c.what;  // in the file at the path, the new one too
    EXPECT_EQ(get("k"), "mine") << c.what;
  }
}

TEST_F(StoreTest, AFaultUnderTheLockPoisonsItForGood) {
  // The exception must reach the caller as it was thrown and leave the mark behind that poisoned()
  // reports.
  EXPECT_THROW(state->locked([](sqlite3*) -> util::Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(state->poisoned());
  // Asked twice because a refusal must not clear the mark: the second round has to fail exactly
  // like the first.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(getError("k"), "poisoned lock: another task failed inside");
    auto w = store::set(*state, "k", "v");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "poisoned lock: another task failed inside");
  }
}

TEST(StoreSetup, CreatesMissingParentsThenFileThenEmptyTable) {
  TempDir dir;
  // None of the three folders exists yet, so setup must make the whole chain before it can make
  // the database.
  const std::string base = dir / "a/b/c";
  auto opened = store::setup(base, kId);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string db = base + "/" + kId + "/ideaweave.db";
  EXPECT_TRUE(std::filesystem::is_regular_file(db));
  EXPECT_EQ(Outside(db).count("SELECT count(*) FROM kv"), 0);
}

// A database the store makes has large pages; one made before keeps its own
// size and its rows, and takes writes as before.
TEST(StoreSetup, NewDatabasesGetLargePagesAndOldOnesKeepTheirs) {
  TempDir dir;
  const std::string fresh = dir / "fresh";
  ASSERT_TRUE(store::setup(fresh, kId).ok());
  // 65536 bytes is the largest page size SQLite supports. The store returned by setup is a
  // temporary and has already closed the file.
  EXPECT_EQ(Outside(fresh + "/" + kId + "/ideaweave.db").count("PRAGMA page_size"), 65536);

  const std::string old = dir / "old";
  std::filesystem::create_directories(old + "/" + kId);
  const std::string db = old + "/" + kId + "/ideaweave.db";
  Outside(db).exec("PRAGMA page_size = 4096; CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                   "INSERT INTO kv VALUES ('kept', 'as it was')");
  auto opened = store::setup(old, kId);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // 100000 bytes do not fit in one page of 4096, so this write also has to spread a value over
  // many small pages.
  ASSERT_TRUE(store::set(*opened.value(), "new", std::string(100000, 'x')).ok());
  Outside check(db);
  EXPECT_EQ(check.count("PRAGMA page_size"), 4096);
  EXPECT_EQ(check.text("SELECT value FROM kv WHERE key = 'kept'"), "as it was");
  EXPECT_EQ(check.count("SELECT length(value) FROM kv WHERE key = 'new'"), 100000);
}

TEST(StoreSetup, FailuresCarryTheirTextsAndChangeNothing) {
  TempDir dir;
  // A file where the data folder should be, and a file where a parent should be.
  writeFile(dir / "blocked", "x");
  writeFile(dir / "file", "x");
  struct Case {
    std::optional<std::string> base;
    std::string expected;
  };
  // A missing base and an empty one give the same text. In the third row a parent in the path is a
  // regular file, which the system reports as error 20.
  const Case cases[] = {
      {std::nullopt, "Failed to get app data dir"},
      {std::string(), "Failed to get app data dir"},
      {dir / "file/sub", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    auto r = store::setup(c.base, kId);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  }
  // Here the base is fine, but a file already has the name of the store's own folder. That is
  // error 17, and the file must keep its content.
  auto r = store::setup(dir.path(), "blocked");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(readFile(dir / "blocked"), "x");
}

// The error of the mkdir() that failed, not of a later look at the path.
TEST(StoreSetup, AFolderWithoutPermissionReportsPermissionDenied) {
  TempDir dir;
  std::filesystem::create_directories(dir / "locked");
  // The child may run as another user, so it needs permission to pass through the temporary
  // folder. Otherwise it would be refused here, before reaching the folder under test.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  // 0555 lets anyone enter and list the folder but lets no ordinary user make anything in it.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because without root the process may no longer change it. A run
    // that is not root to begin with skips both calls.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    const std::string expected = "Permission denied (os error 13)";
    auto direct = store::setup(dir / "locked", kId);
    if (direct.ok() || direct.error() != expected) _exit(11);
    auto parent = store::setup(dir / "locked/new", kId);
    if (parent.ok() || parent.error() != expected) _exit(12);
    // _exit ends the child without destructors or exit handlers, so it neither removes the
    // temporary folder it shares with the parent nor reports test results of its own.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so a crash is told apart from a failed check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check number that failed";
}

// A folder that refuses new files (SQLite writes its journal beside the
// database) is named as the reason, at start and on a write. Permission
// bits do not bind root, so the checks run in a child without privileges.
TEST(StoreSetup, AFolderThatRefusesWritesIsNamedAsTheReason) {
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  // The database of "full" must be made while its folder still takes new files. "empty" gets a
  // folder and no database, so its setup has to fail at making one.
  ASSERT_TRUE(store::setup(dir / "full", kId).ok());
  const std::string empty = dir / ("empty/" + std::string(kId));
  const std::string full = dir / ("full/" + std::string(kId));
  std::filesystem::create_directories(empty);
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  for (const std::string& folder : {dir / "empty", dir / "full"}) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  // The database file itself is writable by anyone, which leaves the folder as the one reason for
  // the refusals below.
  std::filesystem::permissions(full + "/ideaweave.db", std::filesystem::perms(0666));
  std::filesystem::permissions(empty, std::filesystem::perms(0555));
  std::filesystem::permissions(full, std::filesystem::perms(0555));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    // Builds the expected text from the folder that refuses and the system's reason, so a message
    // naming the wrong folder fails too.
    const auto refused = [](const std::string& folder) {
      return texts::fill(texts::kFolderNotWritable, {folder, "Permission denied (os error 13)"});
    };
    auto none = store::setup(dir / "empty", kId);
    if (none.ok() || none.error() != refused(empty)) _exit(11);
    auto opened = store::setup(dir / "full", kId);
    if (!opened.ok()) _exit(12);
    // Opening "full" works because its file exists. The plain and the guarded write must then both
    // give the folder as the reason.
    auto w = store::set(*opened.value(), "k", "v");
    if (w.ok() || w.error() != refused(full)) _exit(13);
    auto g = store::setIfUnchanged(*opened.value(), "k", "v");
    if (g.ok() || g.error() != refused(full)) _exit(14);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check number that failed";
}

// One process at a time holds a notebook; the system lets go when it ends.
TEST(StoreLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  const std::string folder = dir / "data/io.lumora.Test";
  // The folder does not exist at this point, and the lock is still expected to succeed.
  auto first = store::lockNotebook(folder);
  ASSERT_TRUE(first.ok() && first.value()) << (first.ok() ? "no lock" : first.error());
  auto second = store::lockNotebook(folder);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "the notebook in " + folder + " is already open in another window");
  EXPECT_TRUE(store::lockNotebook(dir / "data/other").ok());  // another notebook
  // Dropping the lock object is what releases the notebook; nothing else happens between the
  // refusal above and the success below.
  first.value().reset();
  auto again = store::lockNotebook(folder);
  EXPECT_TRUE(again.ok() && again.value());
  again.value().reset();

  // The lock holds whatever becomes of the files beside the database.
  const auto files = [](const std::string& f) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(f)) out.push_back(e.path());
    return out;
  };
  const std::pair<const char*, std::function<void(const std::string&)>> changes[] = {
      {"every file deleted",
       [&](const std::string& f) {
         for (const auto& p : files(f)) std::filesystem::remove(p);
       }},
      {"every file renamed",
       [&](const std::string& f) {
         for (const auto& p : files(f)) std::filesystem::rename(p, p.string() + ".moved");
       }},
      {"every file replaced by a new one",
       [&](const std::string& f) {
         for (const auto& p : files(f)) {
           std::filesystem::remove(p);
           writeFile(p, "");
         }
       }},
  };
  for (const auto& [how, change] : changes) {
    // `held` goes at the end of each round, so the next can lock the same folder again. The
    // database file is written first so that the change has at least that file to act on.
    auto held = store::lockNotebook(folder);
    ASSERT_TRUE(held.ok() && held.value()) << how;
    writeFile(folder + "/ideaweave.db", "");
    change(folder);
    auto other = store::lockNotebook(folder);
    EXPECT_FALSE(other.ok()) << how;
  }

  writeFile(dir / "blocked", "x");  // no folder, no lock: the set-up step says why
  auto none = store::lockNotebook(dir / "blocked/id");
  // Success with a null lock means that none could be taken, and an error means that another
  // holder has it. Callers have to tell the two apart.
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), nullptr);
}

TEST(StoreSetup, NonUtf8PathIsInvalid) {
  TempDir dir;
  auto r = store::setup(dir.path(), "bad\xFFname");
  ASSERT_FALSE(r.ok());
  // The message itself stays valid UTF-8: the byte FF is shown as the three bytes of the
  // replacement character U+FFFD.
  EXPECT_EQ(r.error(), "Invalid path: " + dir.path() + "/bad\xEF\xBF\xBDname/ideaweave.db");
}

TEST(StoreSetup, AFileThatIsNoDatabaseIsRefusedAndLeftAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / kId);
  const std::string db = dir / (std::string(kId) + "/ideaweave.db");
  const std::string junk = "This is my novel, not a database.\n" + std::string(4000, '#');
  writeFile(db, junk);
  auto r = store::setup(dir.path(), kId);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "file is not a database");
  // Comparing the whole content shows that the refused setup wrote nothing into the file.
  EXPECT_EQ(readFile(db), junk);
}

// Saves replace the row of their key only when `key` is unique; a table that
// would take a second row per key is refused before anything is written.
TEST(StoreSetup, ATableKvWhoseKeyIsNotUniqueIsRefused) {
  struct Case {
    const char* schema;
    bool accepted;
  };
  // An INTEGER PRIMARY KEY is unique without an index of its own. A key over (key, value) still
  // admits ('1', 'kept') beside ('1', 'other'), and the last row's index leaves out rows whose key
  // is empty, so neither makes `key` unique.
  const Case cases[] = {
      {"CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)", true},
      {"CREATE TABLE kv (key TEXT UNIQUE, value TEXT)", true},
      {"CREATE TABLE kv (key TEXT, value TEXT); CREATE UNIQUE INDEX k ON kv (key)", true},
      {"CREATE TABLE kv (key INTEGER PRIMARY KEY, value TEXT)", true},
      {"CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID", true},
      {"CREATE TABLE kv (a TEXT, b TEXT)", true},  // no column key: the commands say why
      {"CREATE TABLE kv (key TEXT, value TEXT)", false},
      {"CREATE TABLE kv (key TEXT, value TEXT); CREATE INDEX k ON kv (key)", false},
      {"CREATE TABLE kv (key TEXT, value TEXT, PRIMARY KEY (key, value))", false},
      {"CREATE TABLE kv (key TEXT, value TEXT); CREATE UNIQUE INDEX k ON kv (key) WHERE key <> ''",
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir / kId);
    const std::string db = dir / (std::string(kId) + "/ideaweave.db");
    // The values are given by position, so they fit the table with columns a and b as well, and
    // '1' converts to a number for the INTEGER key.
    Outside(db).exec(std::string(c.schema) + "; INSERT INTO kv VALUES ('1', 'kept')");
    auto r = store::setup(dir.path(), kId);
    EXPECT_EQ(r.ok(), c.accepted) << c.schema;
    if (!c.accepted) {
      EXPECT_EQ(r.error(), texts::kNoUniqueKey) << c.schema;
    }
    // The row must be there whether the table was accepted or refused.
    EXPECT_EQ(Outside(db).count("SELECT count(*) FROM kv"), 1) << c.schema;
  }
}

TEST(StoreSetup, FolderThatIsADatabasePathGivesCannotOpenWithThePath) {
  TempDir dir;
  // create_directories makes the last part a folder too, so a folder sits where the database file
  // should be.
  std::filesystem::create_directories(dir / (std::string(kId) + "/ideaweave.db"));
  auto r = store::setup(dir.path(), kId);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unable to open database file: " + dir.path() + "/" + kId + "/ideaweave.db");
}

// A read-only file opens for reading; writes fail. The file system ignores
// permission bits for root, so the check runs in a child without privileges.
TEST(StoreSetup, ReadOnlyFileReadsButRefusesWrites) {
  TempDir dir;
  {
    // The inner scope closes this store before the permissions change, so the child's own setup is
    // the one that meets the read-only file.
    auto opened = store::setup(dir.path(), kId);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(store::set(*opened.value(), "k", "kept").ok());
  }
  const std::string db = dir / (std::string(kId) + "/ideaweave.db");
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir / kId, std::filesystem::perms(0755));
  std::filesystem::permissions(db, std::filesystem::perms(0444));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    auto opened = store::setup(dir.path(), kId);
    if (!opened.ok()) _exit(11);
    auto& s = *opened.value();
    if (store::get(s, "k").value() != std::optional<std::string>("kept")) _exit(12);
    auto w = store::set(s, "k", "new");
    if (w.ok() || w.error() != "attempt to write a readonly database") _exit(13);
    auto d = store::remove(s, "k");
    if (d.ok() || d.error() != "attempt to write a readonly database") _exit(14);
    // Reads again after both refused writes, to show that neither the set nor the removal touched
    // the row.
    if (store::get(s, "k").value() != std::optional<std::string>("kept")) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check number that failed";
}

// Writes that failed because of the file, not of another program: once the
// file takes writes again, the next one succeeds without a restart, and is
// refused only when another program really wrote meanwhile.
TEST(StoreFaults, WritesGoOnOnceTheFileTakesThemAgain) {
  struct Case {
    const char* what;
    // The faults come in two ways: the store opens a file that is already read-only, or it opens
    // normally and `whileRunning` takes effect later. `seen` is what the first guarded write must
    // report once the faults are over.
    bool readOnlyAtStart;
    FaultyFiles::Writes whileRunning;
    std::string error;
    bool outsideWriteMeanwhile;
    store::Outside seen;
  };
  using W = FaultyFiles::Writes;
  const std::string readOnly = "attempt to write a readonly database";
  const Case cases[] = {
      {"read-only at start", true, W::work, readOnly, false, store::Outside::none},
      {"read-only at start, then another program writes", true, W::work, readOnly, true,
       store::Outside::changed},
      {"writes refused while running", false, W::fail, "disk I/O error", false,
       store::Outside::none},
      {"writes refused, then another program writes", false, W::fail, "disk I/O error", true,
       store::Outside::changed},
      {"the disk full while running", false, W::full, "database or disk is full", false,
       store::Outside::none},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string db = dir / (std::string(kId) + "/ideaweave.db");
    // Makes the database before any fault is in place. The setup further down runs with `files`
    // present, so that the faults apply to its connection.
    ASSERT_TRUE(store::setup(dir.path(), kId).ok());
    FaultyFiles files;
    files.readOnly = c.readOnlyAtStart;
    auto opened = store::setup(dir.path(), kId);
    ASSERT_TRUE(opened.ok()) << c.what << ": " << opened.error();
    store::StoreState& state = *opened.value();
    if (!c.readOnlyAtStart) {
      // The store must have written successfully before writes begin to fail; the read-only cases
      // cannot do this and skip it.
      ASSERT_EQ(store::setIfUnchanged(state, "k", std::string(200000, 'a')).value(),
                store::Outside::none) << c.what;
      files.writes = c.whileRunning;
    }
    // The second attempt must give the same error as the first: a failed write may not be taken
    // for a change from outside, which would return a value and no error.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto failed = store::setIfUnchanged(state, "k", std::string(300000, 'b'));
      ASSERT_FALSE(failed.ok()) << c.what;
      EXPECT_EQ(failed.error(), c.error) << c.what;
      auto set = store::set(state, "theme", "dark");
      EXPECT_FALSE(set.ok()) << c.what;
    }

    files.readOnly = false;
    files.writes = W::work;
    if (c.outsideWriteMeanwhile) Outside(db).exec("INSERT OR REPLACE INTO kv VALUES ('k', 'theirs')");
    // This is the first write after the faults. It must go through by itself, with no rebaseline,
    // unless the other program's write came in between.
    auto again = store::setIfUnchanged(state, "k", "mine");
    ASSERT_TRUE(again.ok()) << c.what << ": " << again.error();
    EXPECT_EQ(again.value(), c.seen) << c.what;
    // When the guarded write reports a change it has written nothing, so the other program's value
    // must still be there.
    const std::string expected = c.outsideWriteMeanwhile ? "theirs" : "mine";
    EXPECT_EQ(Outside(db).text("SELECT value FROM kv WHERE key = 'k'"), expected) << c.what;
    EXPECT_TRUE(store::set(state, "theme", "light").ok()) << c.what;
    // The failed attempts used large values, so a half-finished write would have had many pages to
    // damage.
    EXPECT_EQ(Outside(db).text("PRAGMA integrity_check"), "ok") << c.what;
  }
}

// A file at the path that is no database the store can use (another kind of
// file, a database cut short) is noticed before a guarded write, then set
// aside under a name of its own, never deleted, when stock is taken anew; a
// new database is made in its place. An empty file is an empty database.
TEST_F(StoreTest, AFileThatIsNoUsableDatabaseIsSetAsideForANewOne) {
  // A value this large fills several pages. The first half of the file then keeps SQLite's header
  // but lacks pages the database needs.
  ASSERT_TRUE(store::set(*state, "k", std::string(400000, 'n')).ok());
  const std::string cutShort = [&] {
    const std::string whole = readFile(dbPath());
    return whole.substr(0, whole.size() / 2);
  }();
  const std::string junk = "This is my novel, not a database.\n" + std::string(5000, '#');
  struct Case {
    const char* what;
    std::string bytes;
    bool inPlace;
    store::Outside seen;
  };
  using O = store::Outside;
  // Renaming gives `replaced` whatever the bytes are, since the file at the path is another one.
  // In the same file the content decides: unusable bytes are `damaged`, while an emptied file
  // counts as an empty database and is `changed`.
  const Case cases[] = {
      {"a text file renamed onto the path", junk, false, O::replaced},
      {"a text file written over it", junk, true, O::damaged},
      {"a database cut short, renamed onto the path", cutShort, false, O::replaced},
      {"the database cut short where it is", cutShort, true, O::damaged},
      {"an empty file renamed onto the path", "", false, O::replaced},
      {"the database emptied where it is", "", true, O::changed},
  };
  const std::string folder = dir / ("data/" + std::string(kId));
  // Finds set-aside files by the prefix "ideaweave.db." with its final dot. The database itself
  // and a journal named with a hyphen do not match, and the lock file is excluded by name.
  const auto setAside = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name.rfind("ideaweave.db.", 0) == 0 && name != "ideaweave.db.lock") found.push_back(entry.path());
    }
    return found;
  };
  for (const Case& c : cases) {
    if (c.inPlace) {
      writeFile(dbPath(), c.bytes);
    } else {
      writeFile(dir / "foreign", c.bytes);
      std::filesystem::rename(dir / "foreign", dbPath());
    }
    auto seen = store::setIfUnchanged(*state, "k", "not written");
    ASSERT_TRUE(seen.ok()) << c.what << ": " << seen.error();
    EXPECT_EQ(seen.value(), c.seen) << c.what;
    // Noticing the change must leave the foreign bytes as they are; the file is moved aside by
    // rebaseline and not before.
    EXPECT_EQ(readFile(dbPath()), c.bytes) << c.what;

    ASSERT_TRUE(store::rebaseline(*state).ok()) << c.what;
    EXPECT_EQ(store::setIfUnchanged(*state, "k", "mine").value(), store::Outside::none) << c.what;
    EXPECT_EQ(store::readAt(dbPath(), "k").value(), "mine") << c.what;
    const std::vector<std::string> aside = setAside();
    // An empty file holds nothing to keep, so it is used as the new database and no set-aside copy
    // may appear.
    if (c.bytes.empty()) {
      EXPECT_TRUE(aside.empty()) << c.what;
    } else {
      ASSERT_EQ(aside.size(), 1u) << c.what;
      EXPECT_EQ(readFile(aside[0]), c.bytes) << c.what;
      // Cleared so that the next case again finds exactly one file.
      std::filesystem::remove(aside[0]);
    }
    // Makes the database large again, so the next case does not start from the few bytes of
    // "mine".
    ASSERT_TRUE(store::set(*state, "k", std::string(400000, 'n')).ok()) << c.what;
  }
}

// Writes outside the guarded one (the page's small keys) never go to a file
// that is no longer the one at the path: they fail with the reason.
TEST_F(StoreTest, WritesRefuseAFileNoLongerAtThePath) {
  const std::string other = dir / "other.db";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string error;
  };
  const Case cases[] = {
      {"replaced",
       [&] {
         Outside(other).exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "INSERT INTO kv VALUES ('k', 'theirs')");
         std::filesystem::rename(other, dbPath());
       },
       std::string(texts::kReplacedOutside)},
      {"deleted", [&] { std::filesystem::remove(dbPath()); }, std::string(texts::kGoneOutside)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store::set(*state, "k", "mine").ok());
    c.change();
    // The four writes run in this order before any result is checked, so a refused one must not
    // make the next succeed. The removal and the copy would otherwise succeed even without a
    // matching row, so their errors come from the file check.
    const util::Status writes[] = {store::set(*state, "k", "lost"), store::remove(*state, "k"),
                                   store::removeAll(*state, {"k"}), store::copy(*state, "k", "k2")};
    for (const util::Status& w : writes) {
      ASSERT_FALSE(w.ok()) << c.what;
      EXPECT_EQ(w.error(), c.error) << c.what;
    }
    // For the deleted file the answer must be no value, which shows that no refused write stored
    // one at the path. For the replaced file the other program's row must be untouched.
    EXPECT_EQ(store::readAt(dbPath(), "k").value(),
              c.error == texts::kGoneOutside ? std::nullopt : std::optional<std::string>("theirs"))
        << c.what;
    // Takes up the file now at the path, or makes a new one, so the next case can store "mine"
    // again.
    ASSERT_TRUE(store::rebaseline(*state).ok());
  }
}

}  // namespace
