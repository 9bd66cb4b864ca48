// The key-value store: one SQLite table `kv` of string keys and string values,
// one connection behind one lock for the life of the process.
//
// Every failure is returned as the error text that the page shows the user
// (SQLite's own, or one of texts/texts.h); nothing here ends the process,
// retries or logs.
#pragma once

#include <functional>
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
// file (`replaced`), or no file at all (`gone`).
enum class Outside { none, changed, replaced, gone };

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

// The open connection and the lock that guards it. The lock is poisoned when a
// body run under it is left by an exception; it then stays poisoned, and every
// later command fails without touching the database. The state also holds
// what the connection last took stock of: the database's data version and
// the identity of the file at the path.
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

  // What another program may have changed since (see rebaseline).
  struct Stock {
    long long dataVersion = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
  };
  friend Status takeStock(StoreState&, sqlite3*);
  friend Result<Outside> setIfUnchanged(StoreState&, std::string_view, std::string_view);
  friend Status rebaseline(StoreState&);

  sqlite3* db_;
  const std::string path_;
  Stock stock_;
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

// Runs `use` on the stored string of `key` where the database holds it, under
// the lock, without a copy; gives whether the key has a row. Fails as `get`.
Result<bool> read(StoreState& state, std::string_view key,
                  const std::function<void(std::string_view)>& use);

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
// Stores `value` under `key` only when nothing outside this connection
// changed the database since it last took stock: otherwise writes nothing and
// says what changed. The check and the write are one transaction, so no other
// writer can come between them.
Result<Outside> setIfUnchanged(StoreState& state, std::string_view key, std::string_view value);

// Takes stock anew, accepting what changed outside. When the path no longer
// names the file that is open, the connection is replaced by one to the file
// there now, made afresh when there is none.
Status rebaseline(StoreState& state);

// The value of `key` in the database file at `path`, read through a
// connection of its own; nothing when the file or the key is missing.
Result<std::optional<std::string>> readAt(const std::string& path, std::string_view key);

}  // namespace store
