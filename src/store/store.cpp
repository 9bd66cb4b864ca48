// The key-value store over SQLite: set-up, and the three commands, each of
// which prepares, runs and finalizes one statement under the lock.
#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "texts/texts.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace store {
namespace {

using util::Error;
using util::osError;

// SQLite's text for a failing result code: the connection's message when it
// belongs to that code, else the library's standard text for the code.
Error sqliteError(sqlite3* db, int rc) {
  const char* text = (db && sqlite3_extended_errcode(db) == rc) ? sqlite3_errmsg(db)
                                                                : sqlite3_errstr(rc);
  return Error{util::utf8Lossy(text ? text : "")};
}

// A failure while preparing `sql` also names the statement and the byte offset
// where SQLite gave up, when it reports one.
Error prepareError(sqlite3* db, int rc, std::string_view sql) {
  Error e = sqliteError(db, rc);
  const int offset = sqlite3_error_offset(db);
  if ((rc & 0xFF) == SQLITE_ERROR && offset >= 0) {
    e.text = texts::fill(texts::kNotPrepared, {e.text, sql, std::to_string(offset)});
  }
  return e;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents; an existing folder is no failure.
// The folder itself is tried first, so a blocked path reports its own error:
// that of the failing mkdir(), kept before stat() can change errno.
util::Status makeFolders(const std::string& path) {
  if (path.empty() || ::mkdir(path.c_str(), 0700) == 0) return util::success();
  int failure = errno;
  if (failure != ENOENT) return isFolder(path) ? util::success() : util::Status(osError(failure));

  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto s = makeFolders(path.substr(0, slash)); !s.ok()) return s;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return util::success();
  failure = errno;
  return isFolder(path) ? util::success() : util::Status(osError(failure));
}

// A prepared statement, finalized whatever path leaves its scope.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  util::Status prepare(sqlite3* db, std::string_view sql) {
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &stmt_, nullptr);
    if (rc != SQLITE_OK) return prepareError(db, rc, sql);
    return util::success();
  }

  // Binds UTF-8 text with its exact byte length; the empty string is bound as
  // a zero-length text, never as NULL. SQLite reads the caller's bytes where
  // they are (a notebook is tens of megabytes): they outlive the statement,
  // which every caller finalizes before it returns.
  util::Status bind(sqlite3* db, int index, std::string_view text) {
    const char* bytes = text.empty() ? "" : text.data();
    const int rc = sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK) return sqliteError(db, rc);
    return util::success();
  }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  ~Connection() { sqlite3_close(db_); }
  sqlite3** out() { return &db_; }
  sqlite3* get() const { return db_; }
  sqlite3* release() { return std::exchange(db_, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

std::string_view typeName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return texts::kTypeInteger;
    case SQLITE_FLOAT: return texts::kTypeReal;
    case SQLITE_BLOB: return texts::kTypeBlob;
    case SQLITE_NULL: return texts::kTypeNull;
    default: return texts::kTypeText;
  }
}

// Runs a statement that returns no rows, on a connection already held.
util::Status run(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> params) {
  Statement stmt;
  if (auto s = stmt.prepare(db, sql); !s.ok()) return s;
  int index = 1;
  for (std::string_view p : params) {
    if (auto s = stmt.bind(db, index++, p); !s.ok()) return s;
  }
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    sqlite3_reset(stmt.get());
    return sqliteError(db, rc);
  }
  if (int reset = sqlite3_reset(stmt.get()); reset != SQLITE_OK) return sqliteError(db, reset);
  return util::success();
}

// Runs one such statement under the lock (`set_store`, `remove_store`, `copy_store`).
util::Status execute(StoreState& state, std::string_view sql,
                     std::initializer_list<std::string_view> params) {
  return state.locked([&](sqlite3* db) { return run(db, sql, params); });
}

constexpr std::string_view kSetSql = "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)";
constexpr std::string_view kGetSql = "SELECT value FROM kv WHERE key = ?1";

// Runs `use` on the first row's value of `key`, where SQLite holds it, and
// says whether there was one (`get_store`'s statement).
Result<bool> useValue(sqlite3* db, std::string_view key, const std::function<void(std::string_view)>& use) {
  Statement stmt;
  if (auto s = stmt.prepare(db, kGetSql); !s.ok()) return Error{s.error()};
  if (auto s = stmt.bind(db, 1, key); !s.ok()) return Error{s.error()};

  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    const int type = sqlite3_column_type(stmt.get(), 0);
    if (type != SQLITE_TEXT) return Error{texts::fill(texts::kColumnType, {typeName(type)})};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const std::string_view text(bytes ? bytes : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    if (auto bad = util::checkUtf8(text)) {
      return Error{texts::fill(texts::kValueNotUtf8, {bad->describe()})};
    }
    use(text);
    sqlite3_reset(stmt.get());
    return true;
  }
  if (rc == SQLITE_DONE) {
    if (int reset = sqlite3_reset(stmt.get()); reset != SQLITE_OK) return sqliteError(db, reset);
    return false;
  }
  sqlite3_reset(stmt.get());
  return sqliteError(db, rc);
}

// The first row's value of `key`, or nothing.
Result<std::optional<std::string>> readValue(sqlite3* db, std::string_view key) {
  std::optional<std::string> value;
  auto found = useValue(db, key, [&](std::string_view text) { value.emplace(text); });
  if (!found.ok()) return Error{found.error()};
  return value;
}

struct FileId {
  bool exists = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

FileId fileAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

// Changes with every commit of another connection, never with this one's.
Result<long long> dataVersion(sqlite3* db) {
  Statement stmt;
  if (auto s = stmt.prepare(db, "PRAGMA data_version"); !s.ok()) return Error{s.error()};
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) return sqliteError(db, rc);
  return static_cast<long long>(sqlite3_column_int64(stmt.get(), 0));
}

void rollback(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Runs `sql` and calls row(stmt) for each row it gives.
template <class Row>
util::Status eachRow(sqlite3* db, std::string_view sql, Row&& row) {
  Statement stmt;
  if (auto s = stmt.prepare(db, sql); !s.ok()) return s;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) row(stmt.get());
  if (rc != SQLITE_DONE) return sqliteError(db, rc);
  return util::success();
}

std::string columnText(sqlite3_stmt* stmt, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return text ? text : "";
}

// Whether `kv`'s column `key` is unique: it is the rowid, or a unique index
// that covers every row holds it alone. A table without that column passes.
util::Status checkUniqueKey(sqlite3* db) {
  bool hasKey = false;
  bool isRowid = false;
  auto s = eachRow(db, "SELECT type, pk FROM pragma_table_info('kv') WHERE name = 'key'",
                   [&](sqlite3_stmt* row) {
                     hasKey = true;
                     isRowid = sqlite3_column_int(row, 1) == 1 &&
                               sqlite3_stricmp(columnText(row, 0).c_str(), "INTEGER") == 0;
                   });
  if (!s.ok() || !hasKey || isRowid) return s;

  std::vector<std::string> indexes;
  s = eachRow(db, "SELECT name FROM pragma_index_list('kv') WHERE \"unique\" AND NOT partial",
              [&](sqlite3_stmt* row) { indexes.push_back(columnText(row, 0)); });
  if (!s.ok()) return s;
  for (const std::string& index : indexes) {
    std::vector<std::string> columns;
    Statement info;
    if (auto p = info.prepare(db, "SELECT name FROM pragma_index_info(?1)"); !p.ok()) return p;
    if (auto b = info.bind(db, 1, index); !b.ok()) return b;
    while (sqlite3_step(info.get()) == SQLITE_ROW) columns.push_back(columnText(info.get(), 0));
    if (columns.size() == 1 && columns[0] == "key") return util::success();
  }
  return Error{std::string(texts::kNoUniqueKey)};
}

}  // namespace

StoreState::~StoreState() { sqlite3_close(db_); }

namespace {

// Opens the database at `path` with the store's settings and ensures the
// table; gives the connection, which the caller closes.
Result<sqlite3*> connect(const std::string& path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const bool flagForExtendedCodes = sqlite3_libversion_number() >= 3037000;
  if (flagForExtendedCodes) flags |= 0x02000000;  // SQLITE_OPEN_EXRESCODE

  Connection conn;
  int rc = sqlite3_open_v2(path.c_str(), conn.out(), flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = sqliteError(conn.get(), rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) e.text = texts::fill(texts::kCannotOpen, {e.text, path});
    return e;
  }
  if (!flagForExtendedCodes) sqlite3_extended_result_codes(conn.get(), 1);
  if ((rc = sqlite3_busy_timeout(conn.get(), 5000)) != SQLITE_OK) {
    return sqliteError(conn.get(), rc);
  }

  for (std::string_view sql : {kNewPageSize, kCreateTable}) {
    Statement statement;
    if (auto s = statement.prepare(conn.get(), sql); !s.ok()) return Error{s.error()};
    rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return sqliteError(conn.get(), rc);
  }
  if (auto s = checkUniqueKey(conn.get()); !s.ok()) return Error{s.error()};
  return conn.release();
}

}  // namespace

Status takeStock(StoreState& state, sqlite3* db) {
  auto version = dataVersion(db);
  if (!version.ok()) return Error{version.error()};
  const FileId file = fileAt(state.path_);
  state.stock_ = {version.value(), file.device, file.inode};
  return util::success();
}

Result<std::unique_ptr<StoreState>> open(const std::string& path) {
  auto db = connect(path);
  if (!db.ok()) return Error{db.error()};
  auto state = std::make_unique<StoreState>(db.value(), path);
  if (auto s = takeStock(*state, db.value()); !s.ok()) return Error{s.error()};
  return state;
}

Result<std::string> dataFolder(const std::optional<std::string>& baseDir,
                               std::string_view identifier) {
  if (!baseDir || baseDir->empty()) return Error{std::string(texts::kNoDataFolder)};
  std::string folder = *baseDir;
  if (folder.back() != '/') folder += '/';
  return folder + std::string(identifier);
}

NotebookLock::~NotebookLock() { ::close(fd_); }

Result<std::unique_ptr<NotebookLock>> lockNotebook(const std::string& folder) {
  std::unique_ptr<NotebookLock> none;
  if (!makeFolders(folder).ok()) return none;
  // The lock is held on the folder itself, not on a lock file beside the
  // database: a file can be deleted or replaced while it is held, and the next
  // start would then make and lock a new one of the same name. The folder
  // cannot go while the database is in it, and every start reaches the same
  // inode whatever name it went by. flock() works on a directory's descriptor
  // (it locks the open file, whatever its type), and the system drops the lock
  // with the process, however it ends.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return none;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held) return Error{texts::fill(texts::kAlreadyOpen, {folder})};
    return none;
  }
  return std::make_unique<NotebookLock>(fd);
}

Result<std::unique_ptr<StoreState>> setup(const std::optional<std::string>& baseDir,
                                          std::string_view identifier) {
  auto named = dataFolder(baseDir, identifier);
  if (!named.ok()) return Error{named.error()};
  const std::string& folder = named.value();
  if (auto s = makeFolders(folder); !s.ok()) return Error{s.error()};

  const std::string path = folder + "/" + std::string(kDatabaseFile);
  if (util::checkUtf8(path)) {
    return Error{texts::fill(texts::kInvalidPath, {util::utf8Lossy(path)})};
  }
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error{texts::fill(texts::kNulInPath, {std::to_string(nul)})};
  }
  return open(path);
}

Result<std::optional<std::string>> get(StoreState& state, std::string_view key) {
  return state.locked([&](sqlite3* db) { return readValue(db, key); });
}

Result<bool> read(StoreState& state, std::string_view key,
                  const std::function<void(std::string_view)>& use) {
  return state.locked([&](sqlite3* db) { return useValue(db, key, use); });
}

Status set(StoreState& state, std::string_view key, std::string_view value) {
  return execute(state, kSetSql, {key, value});
}

Status remove(StoreState& state, std::string_view key) {
  return execute(state, "DELETE FROM kv WHERE key = ?1", {key});
}

Status removeAll(StoreState& state, const std::vector<std::string>& keys) {
  return state.locked([&](sqlite3* db) -> util::Status {
    if (auto s = run(db, "BEGIN IMMEDIATE", {}); !s.ok()) return s;
    util::Status done = util::success();
    for (const std::string& key : keys) {
      done = run(db, "DELETE FROM kv WHERE key = ?1", {key});
      if (!done.ok()) break;
    }
    if (done.ok()) done = run(db, "COMMIT", {});
    // After a failure nothing stays removed. Where SQLite has rolled back by
    // itself already, the rollback finds nothing to do; its error is not the news.
    if (!done.ok()) static_cast<void>(run(db, "ROLLBACK", {}));
    return done;
  });
}

Status copy(StoreState& state, std::string_view from, std::string_view to) {
  return execute(state,
                 "INSERT OR REPLACE INTO kv (key, value) SELECT ?2, value FROM kv WHERE key = ?1",
                 {from, to});
}

Result<Outside> setIfUnchanged(StoreState& state, std::string_view key, std::string_view value) {
  return state.locked([&](sqlite3* db) -> Result<Outside> {
    const FileId file = fileAt(state.path_);
    if (!file.exists) return Outside::gone;
    if (file.device != state.stock_.device || file.inode != state.stock_.inode) {
      return Outside::replaced;
    }
    if (auto s = run(db, "BEGIN IMMEDIATE", {}); !s.ok()) return Error{s.error()};
    auto version = dataVersion(db);
    util::Status written = version.ok() ? util::success() : util::Status(Error{version.error()});
    if (written.ok() && version.value() != state.stock_.dataVersion) {
      rollback(db);
      return Outside::changed;
    }
    if (written.ok()) written = run(db, kSetSql, {key, value});
    if (written.ok()) written = run(db, "COMMIT", {});
    if (!written.ok()) {
      rollback(db);
      return Error{written.error()};
    }
    return Outside::none;
  });
}

Status rebaseline(StoreState& state) {
  return state.locked([&](sqlite3* db) -> Status {
    const FileId file = fileAt(state.path_);
    if (!file.exists || file.device != state.stock_.device || file.inode != state.stock_.inode) {
      auto fresh = connect(state.path_);
      if (!fresh.ok()) return Error{fresh.error()};
      sqlite3_close(state.db_);
      state.db_ = db = fresh.value();
    }
    return takeStock(state, db);
  });
}

Result<std::optional<std::string>> readAt(const std::string& path, std::string_view key) {
  if (!fileAt(path).exists) return std::optional<std::string>();
  Connection conn;
  const int rc = sqlite3_open_v2(path.c_str(), conn.out(),
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return sqliteError(conn.get(), rc);
  sqlite3_extended_result_codes(conn.get(), 1);
  sqlite3_busy_timeout(conn.get(), 5000);
  return readValue(conn.get(), key);
}

}  // namespace store
