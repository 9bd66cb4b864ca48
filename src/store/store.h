// The key-value store: one SQLite table `kv` of string keys and string values,
// one connection behind one lock for the life of the process.
//
// Every failure is returned as the error text that the page shows the user
// (SQLite's own, or one of texts/texts.h); nothing here ends the process,
// retries or logs.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts/texts.h"
#include "util/result.h"

struct sqlite3;

namespace store {

using util::Result;
using util::Status;

// How the database differs from what the connection last took stock of:
// another connection committed to it (`changed`), the path now names another
// file (`replaced`), no file at all (`gone`), or the file there was written
// over with something that is no database it can read (`damaged`).
enum class Outside { none, changed, replaced, gone, damaged };

// The database file's name inside the data folder.
inline constexpr std::string_view kDatabaseFile = "ideaweave.db";

// The table's creation statement, run as written on every start.
inline constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS kv (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                value TEXT NOT NULL\n"
    "            )";

// The page size of a database the store creates: the notebook is one long
// value, and SQLite rewrites it whole on every save, page by page with its
// journal; 64 KiB pages write a 20 MB notebook in about a quarter of the time
// of the default 4 KiB ones. A database that exists keeps the size it has.
inline constexpr std::string_view kNewPageSize = "PRAGMA page_size = 65536";

// What a connection took stock of, to tell later what another program
// changed: its data version (which moves with every commit of another
// connection, and with a write of its own that failed part-way), the file
// change counter in the database's header (which every commit moves in
// rollback-journal mode) and the identity of the file at the path.
struct Stock {
  // Comparable only with the same connection's; -1 for none.
  long long dataVersion = -1;
  // -1 when not known (a database in WAL mode, whose commits need not move it).
  long long changeCounter = -1;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // A write of this connection failed since: its data version may have moved
  // by itself, and only the change counter tells another program's commit.
  bool ownFailure = false;
  // A digest of the guarded key's value as this connection last wrote or
  // read it: a commit of another program that left that value as it was (a
  // setting of its own) is no change to it. Nothing when not known.
  std::optional<std::uint64_t> guarded;
};

// The database at the path as it was at one moment (see look): a connection
// of its own to it, what that connection took stock of, and the value of one
// key read in the same transaction. Given to accept(), it becomes the store's.
class Snapshot {
 public:
  Snapshot() = default;
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The key's value, or nothing when it has no row.
  std::optional<std::string> value;
  // Where the file found at the path went, when it was no database the store
  // could use, so that a new one was made in its place; empty otherwise.
  std::string setAside;

 private:
  friend struct Access;
  sqlite3* db_ = nullptr;
  Stock stock_;
};

// The open connection and the lock that guards it. The lock is poisoned when a
// body run under it is left by an exception; it then stays poisoned, and every
// later command fails without touching the database. The state also holds
// what the connection last took stock of (Stock), and whether the connection
// is to be opened anew before the next write.
class StoreState {
 public:
  StoreState(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~StoreState();
  StoreState(const StoreState&) = delete;
  StoreState& operator=(const StoreState&) = delete;

  // Runs body(db) under the lock; `body` returns a Result. On a poisoned lock
  // the body does not run and the result is texts::kPoisonedLock.
  template <class Body>
  auto locked(Body&& body) -> decltype(body(static_cast<sqlite3*>(nullptr))) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poisoned_) return util::Error{std::string(texts::kPoisonedLock)};
    PoisonOnUnwind guard(poisoned_);
    return body(db_);
  }

  bool poisoned() const { return poisoned_; }
  // The database file's path.
  const std::string& path() const { return path_; }

 private:
  // Sets the flag when destroyed by stack unwinding.
  class PoisonOnUnwind {
   public:
    explicit PoisonOnUnwind(bool& flag) : flag_(flag), pending_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > pending_) flag_ = true;
    }

   private:
    bool& flag_;
    int pending_;
  };

  friend struct Access;

  sqlite3* db_;
  const std::string path_;
  Stock stock_;
  // A write failed in a way that a new connection may mend (the file was
  // opened for reading only, or the disk refused a write).
  bool reopen_ = false;
  std::mutex mutex_;
  bool poisoned_ = false;
};

// The data folder: the application identifier appended to `baseDir`, the
// user's data folder as the system reports it (empty when it reports none).
Result<std::string> dataFolder(const std::optional<std::string>& baseDir,
                               std::string_view identifier);

// An exclusive lock on the notebook in a data folder, held by one process at
// a time (on the folder itself, so that no file deleted or replaced in it lets
// a second one in), for as long as it lives; the system drops it when the
// process ends, however it ends.
class NotebookLock {
 public:
  explicit NotebookLock(int fd) : fd_(fd) {}
  ~NotebookLock();
  NotebookLock(const NotebookLock&) = delete;
  NotebookLock& operator=(const NotebookLock&) = delete;

 private:
  int fd_;
};

// Takes the lock on the notebook in `folder` (made if missing). Fails with
// texts::kAlreadyOpen, filled with the folder, while another process holds
// it. Where the folder cannot be made or opened (the set-up step then says
// why), gives none and the start goes on.
Result<std::unique_ptr<NotebookLock>> lockNotebook(const std::string& folder);

// The store's set-up: `baseDir` is the user's data folder as the system reports
// it (empty when it reports none); the application identifier is appended to
// make the data folder, which is created with its parents, then the database is
// opened and its table created. On failure nothing is returned open, and what
// was already made on disk stays.
Result<std::unique_ptr<StoreState>> setup(const std::optional<std::string>& baseDir,
                                          std::string_view identifier);

// Opens (creating if need be) the database at `path` and ensures the table.
// A table `kv` that has a column `key` without a unique index on that column
// alone is refused with texts::kNoUniqueKey; one without that column is left
// to the commands, which fail with SQLite's messages.
Result<std::unique_ptr<StoreState>> open(const std::string& path);

// The stored string, or nothing when no row has the key. Never fails for a
// missing key.
Result<std::optional<std::string>> get(StoreState& state, std::string_view key);

// The bytes stored under `key` as SQLite holds them, text or BLOB, unchecked:
// what a copy of a stored value keeps, and what is left of one that is not
// valid UTF-8. Nothing when no row has the key.
Result<std::optional<std::string>> getBytes(StoreState& state, std::string_view key);

// Runs `use` on the stored string of `key` where the database holds it, under
// the lock, without a copy; gives whether the key has a row. Fails as `get`.
Result<bool> read(StoreState& state, std::string_view key,
                  const std::function<void(std::string_view)>& use);

// The writes below (set, remove, removeAll, copy) and the guarded one first
// open the connection anew when the last write failed in a way a new
// connection may mend, or when the file was opened for reading only: a file
// that takes writes again is written without a restart. They fail with
// texts::kReplacedOutside or texts::kGoneOutside when the path no longer
// names the file that is open, and with texts::kFolderNotWritable when the
// folder refuses the files SQLite writes beside the database.

// Stores `value` under `key`, replacing any earlier row.
Status set(StoreState& state, std::string_view key, std::string_view value);

// Deletes the key's row. It is not an error if the key has no row.
Status remove(StoreState& state, std::string_view key);

// Deletes the rows of all `keys` in one transaction: all of them go, or, when
// it fails, none. Keys without a row are no error.
Status removeAll(StoreState& state, const std::vector<std::string>& keys);

// Stores the value of `from` under `to` too, replacing any row there, byte for
// byte as it is stored (also a value that `get` refuses). Nothing happens when
// `from` has no row.
Status copy(StoreState& state, std::string_view from, std::string_view to);
// Runs body(db, &code), a write of a table of its own beside `kv` (the page
// history, the pictures), as the writes above run theirs: under the lock, on
// a connection that may write, to the file at the path. The body sets `code`
// to SQLite's result code when it fails. Its commit is not taken later for
// another program's by the guarded write.
Status writeBeside(StoreState& state, const std::function<Status(sqlite3* db, int* code)>& body);

// Stores `value` under `key` only when nothing outside this connection
// changed the database since it last took stock: otherwise writes nothing and
// says what changed. The check and the write are one transaction, so no other
// writer can come between them. A write of its own that failed is not taken
// for another program's: after one, the header's change counter decides.
Result<Outside> setIfUnchanged(StoreState& state, std::string_view key, std::string_view value);

// The database at the path as it is now, on a connection of its own, with the
// value of `key` (none read when `key` is nothing). The data folder is made
// again when it is missing, and a database with it. A file at the path that
// is no database the store can use (another kind of file, a database cut
// short or damaged) is set aside under the name "ideaweave.db.unusable-<UTC
// time>", never deleted, with the journal files beside it, and a new
// database is made in its place. Fails when the key's value cannot be read
// as text, as get() does.
Result<std::unique_ptr<Snapshot>> look(StoreState& state, std::optional<std::string_view> key);

// Makes the snapshot's connection the store's, with its stock (the snapshot
// keeps none): what changed outside until the snapshot was taken is
// accepted; what changed after it is noticed by the next guarded write.
Status accept(StoreState& state, Snapshot& snapshot);

// Takes stock anew, accepting what changed outside: look(), then accept().
Status rebaseline(StoreState& state);

// The value of `key` in the database file at `path`, read through a
// connection of its own; nothing when the file or the key is missing.
Result<std::optional<std::string>> readAt(const std::string& path, std::string_view key);

}  // namespace store
