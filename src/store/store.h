// The key-value store: one SQLite table `kv` of string keys and string values,
// one connection behind one lock for the life of the process.
//
// Every failure is returned as the error text that the page shows the user;
// nothing here ends the process, retries or logs.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct sqlite3;

namespace store {

using util::Result;
using util::Status;

// The database file's name inside the data folder.
inline constexpr std::string_view kDatabaseFile = "ideaweave.db";

// The table's creation statement, run as written on every start.
inline constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS kv (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                value TEXT NOT NULL\n"
    "            )";

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// The open connection and the lock that guards it. The lock is poisoned when a
// body run under it is left by an exception; it then stays poisoned, and every
// later command fails without touching the database.
class StoreState {
 public:
  explicit StoreState(sqlite3* db) : db_(db) {}
  ~StoreState();
  StoreState(const StoreState&) = delete;
  StoreState& operator=(const StoreState&) = delete;

  // Runs body(db) under the lock; `body` returns a Result. On a poisoned lock
  // the body does not run and the result is kPoisonedLock.
  template <class Body>
  auto locked(Body&& body) -> decltype(body(static_cast<sqlite3*>(nullptr))) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poisoned_) return util::Error{std::string(kPoisonedLock)};
    PoisonOnUnwind guard(poisoned_);
    return body(db_);
  }

  bool poisoned() const { return poisoned_; }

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

  sqlite3* db_;
  std::mutex mutex_;
  bool poisoned_ = false;
};

// The store's set-up: `baseDir` is the user's data folder as the system reports
// it (empty when it reports none); the application identifier is appended to
// make the data folder, which is created with its parents, then the database is
// opened and its table created. On failure nothing is returned open, and what
// was already made on disk stays.
Result<std::unique_ptr<StoreState>> setup(const std::optional<std::string>& baseDir,
                                          std::string_view identifier);

// Opens (creating if need be) the database at `path` and ensures the table.
Result<std::unique_ptr<StoreState>> open(const std::string& path);

// The stored string, or nothing when no row has the key. Never fails for a
// missing key.
Result<std::optional<std::string>> get(StoreState& state, std::string_view key);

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

}  // namespace store
