// The key-value store over SQLite: set-up, and the three commands, each of
// which prepares, runs and finalizes one statement under the lock.
#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "texts/texts.h"
#include "util/os_error.h"
#include "util/utc_stamp.h"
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

// Runs a statement that returns no rows, on a connection already held; a
// failure's result code goes to `code` when given.
util::Status run(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> params,
                 int* code = nullptr) {
  int failed = SQLITE_OK;
  util::Status done = [&]() -> util::Status {
    Statement stmt;
    if (auto s = stmt.prepare(db, sql); !s.ok()) {
      failed = sqlite3_extended_errcode(db);
      return s;
    }
    int index = 1;
    for (std::string_view p : params) {
      if (auto s = stmt.bind(db, index++, p); !s.ok()) {
        failed = sqlite3_extended_errcode(db);
        return s;
      }
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt.get());
      failed = rc;
      return sqliteError(db, rc);
    }
    if (int reset = sqlite3_reset(stmt.get()); reset != SQLITE_OK) {
      failed = reset;
      return sqliteError(db, reset);
    }
    return util::success();
  }();
  if (code) *code = failed;
  return done;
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

// The first row's value of `key` as bytes, whatever its type, or nothing.
Result<std::optional<std::string>> readBytes(sqlite3* db, std::string_view key) {
  Statement stmt;
  if (auto s = stmt.prepare(db, kGetSql); !s.ok()) return Error{s.error()};
  if (auto s = stmt.bind(db, 1, key); !s.ok()) return Error{s.error()};
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return sqliteError(db, rc);
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
  const auto length = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
  return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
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

// The file change counter in the database's header (offset 24), read through
// the connection's own file handle: a second handle on the file, once closed,
// would take the connection's locks with it. -1 in WAL mode, where commits
// need not move it, and when it cannot be read. Read inside a transaction,
// so that no commit is half written.
long long changeCounter(sqlite3* db) {
  std::string mode;
  Statement stmt;
  if (!stmt.prepare(db, "PRAGMA journal_mode").ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) return -1;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  if (!text || sqlite3_stricmp(text, "wal") == 0) return -1;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return -1;
  }
  unsigned char bytes[4] = {};
  if (file->pMethods->xRead(file, bytes, 4, 24) != SQLITE_OK) return -1;
  return (static_cast<long long>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

// What the connection sees now, in one read transaction (or in the one that is open).
Result<Stock> stockOf(sqlite3* db, const std::string& path) {
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own) {
    if (auto s = run(db, "BEGIN", {}); !s.ok()) return Error{s.error()};
  }
  auto version = dataVersion(db);  // its statement starts the reading
  const long long counter = version.ok() ? changeCounter(db) : -1;
  if (own) rollback(db);
  if (!version.ok()) return Error{version.error()};
  const FileId file = fileAt(path);
  return Stock{version.value(), counter, file.device, file.inode, false, std::nullopt};
}

// A result code that says the file is no database SQLite can read.
bool unreadable(int code) {
  return (code & 0xFF) == SQLITE_NOTADB || (code & 0xFF) == SQLITE_CORRUPT;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The system's reason when the folder holding `path` refuses new files.
std::optional<int> folderRefuses(const std::string& path) {
  if (::access(folderOf(path).c_str(), W_OK) == 0) return std::nullopt;
  const int failure = errno;
  if (failure == EACCES || failure == EROFS || failure == EPERM) return failure;
  return std::nullopt;
}

Error folderNotWritable(const std::string& path, int failure) {
  return Error{texts::fill(texts::kFolderNotWritable, {folderOf(path), osError(failure).text})};
}

// A failed write's text: SQLite's, unless it is the folder that refused.
Error writeError(const std::string& path, Error e, int code) {
  if (code == SQLITE_READONLY_DIRECTORY || (code & 0xFF) == SQLITE_CANTOPEN) {
    if (auto refused = folderRefuses(path)) return folderNotWritable(path, *refused);
    if (code == SQLITE_READONLY_DIRECTORY) return folderNotWritable(path, EACCES);
  }
  return e;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Moves the file at `path`, with its journal files, to a name of its own
// beside it that nothing else has: nothing is ever written over.
Result<std::string> setAsideFile(const std::string& path) {
  const std::string now = util::utcStamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  std::string aside = path + ".unusable-" + now;
  for (int n = 2; exists(aside); ++n) aside = path + ".unusable-" + now + "-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0) return osError(errno);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (exists(path + suffix) && ::rename((path + suffix).c_str(), (aside + suffix).c_str()) != 0) {
      return osError(errno);
    }
  }
  return aside;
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
// table; gives the connection, which the caller closes. A failure's result
// code goes to `code` when given.
Result<sqlite3*> connect(const std::string& path, int* code = nullptr) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const bool flagForExtendedCodes = sqlite3_libversion_number() >= 3037000;
  if (flagForExtendedCodes) flags |= 0x02000000;  // SQLITE_OPEN_EXRESCODE

  int rc = SQLITE_OK;
  Connection conn;
  Result<sqlite3*> opened = [&]() -> Result<sqlite3*> {
    rc = sqlite3_open_v2(path.c_str(), conn.out(), flags, nullptr);
    if (rc != SQLITE_OK) {
      Error e = sqliteError(conn.get(), rc);
      if ((rc & 0xFF) == SQLITE_CANTOPEN) {
        if (auto refused = folderRefuses(path)) return folderNotWritable(path, *refused);
        e.text = texts::fill(texts::kCannotOpen, {e.text, path});
      }
      return e;
    }
    if (!flagForExtendedCodes) sqlite3_extended_result_codes(conn.get(), 1);
    if ((rc = sqlite3_busy_timeout(conn.get(), 5000)) != SQLITE_OK) {
      return sqliteError(conn.get(), rc);
    }

    for (std::string_view sql : {kNewPageSize, kCreateTable}) {
      Statement statement;
      if (auto s = statement.prepare(conn.get(), sql); !s.ok()) {
        rc = sqlite3_extended_errcode(conn.get());
        return Error{s.error()};
      }
      rc = sqlite3_step(statement.get());
      if (rc != SQLITE_DONE) return writeError(path, sqliteError(conn.get(), rc), rc);
    }
    rc = SQLITE_OK;
    if (auto s = checkUniqueKey(conn.get()); !s.ok()) return Error{s.error()};
    return conn.release();
  }();
  if (code) *code = rc;
  return opened;
}

// Whether SQLite finds the database whole, as far as a quick look goes.
bool intact(sqlite3* db) {
  Statement stmt;
  if (!stmt.prepare(db, "PRAGMA quick_check(1)").ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) {
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  return text && std::strcmp(text, "ok") == 0;
}

// A connection to a database the store can use at `path`: a file there that
// is none is set aside first (its new name in `setAside`) and a new one made.
Result<sqlite3*> connectUsable(const std::string& path, std::string& setAside) {
  int code = SQLITE_OK;
  auto db = connect(path, &code);
  if (db.ok() && intact(db.value())) return db;
  if (db.ok()) {
    sqlite3_close(db.value());
  } else if (!unreadable(code)) {
    return db;
  }
  auto aside = setAsideFile(path);
  if (!aside.ok()) return Error{aside.error()};
  setAside = aside.value();
  return connect(path);
}

}  // namespace

// The private parts of the store's state and of a snapshot, for the
// functions of this file.
struct Access {
  static sqlite3*& db(StoreState& s) { return s.db_; }
  static Stock& stock(StoreState& s) { return s.stock_; }
  static bool& reopen(StoreState& s) { return s.reopen_; }
  static sqlite3*& db(Snapshot& s) { return s.db_; }
  static Stock& stock(Snapshot& s) { return s.stock_; }
};

namespace {

// Whether the path still names the file the connection has open.
std::optional<Outside> movedAway(StoreState& state) {
  const FileId file = fileAt(state.path());
  if (!file.exists) return Outside::gone;
  const Stock& stock = Access::stock(state);
  if (file.device != stock.device || file.inode != stock.inode) return Outside::replaced;
  return std::nullopt;
}

// Before a write: a connection that could not write is replaced by a new one
// to the same file, when that one can write; its data version counts anew.
void refresh(StoreState& state) {
  sqlite3*& db = Access::db(state);
  if (!Access::reopen(state) && sqlite3_db_readonly(db, "main") != 1) return;
  if (movedAway(state)) return;
  auto fresh = connect(state.path());
  if (!fresh.ok()) return;
  if (sqlite3_db_readonly(fresh.value(), "main") == 1) {
    sqlite3_close(fresh.value());
    return;
  }
  sqlite3_close(db);
  db = fresh.value();
  Access::reopen(state) = false;
  Access::stock(state).dataVersion = -1;
}

// After a failed write: SQLite may count its undoing as a change, so the
// data version no longer tells another program's commit; and where a new
// connection may mend what failed, the next write opens one.
void noteFailure(StoreState& state, int code) {
  Access::stock(state).ownFailure = true;
  const int primary = code & 0xFF;
  if (primary == SQLITE_READONLY || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    Access::reopen(state) = true;
  }
}

// Runs body(db, &code), a write, under the lock, on a connection that may
// write, to the file at the path.
template <class Body>
Status write(StoreState& state, Body&& body) {
  return state.locked([&](sqlite3*) -> Status {
    refresh(state);
    if (auto away = movedAway(state)) {
      return Error{std::string(*away == Outside::gone ? texts::kGoneOutside : texts::kReplacedOutside)};
    }
    int code = SQLITE_OK;
    Status done = body(Access::db(state), &code);
    if (done.ok()) return done;
    noteFailure(state, code);
    return writeError(state.path(), Error{done.error()}, code);
  });
}

// Runs one statement as such a write (`set_store`, `remove_store`, `copy_store`).
util::Status execute(StoreState& state, std::string_view sql,
                     std::initializer_list<std::string_view> params) {
  return write(state, [&](sqlite3* db, int* code) { return run(db, sql, params, code); });
}

}  // namespace

Snapshot::~Snapshot() { sqlite3_close(db_); }

Result<std::unique_ptr<StoreState>> open(const std::string& path) {
  auto db = connect(path);
  if (!db.ok()) return Error{db.error()};
  auto state = std::make_unique<StoreState>(db.value(), path);
  auto stock = stockOf(db.value(), path);
  if (!stock.ok()) return Error{stock.error()};
  Access::stock(*state) = stock.value();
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

Result<std::optional<std::string>> getBytes(StoreState& state, std::string_view key) {
  return state.locked([&](sqlite3* db) { return readBytes(db, key); });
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
  return write(state, [&](sqlite3* db, int* code) -> util::Status {
    if (auto s = run(db, "BEGIN IMMEDIATE", {}, code); !s.ok()) return s;
    util::Status done = util::success();
    for (const std::string& key : keys) {
      done = run(db, "DELETE FROM kv WHERE key = ?1", {key}, code);
      if (!done.ok()) break;
    }
    if (done.ok()) done = run(db, "COMMIT", {}, code);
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

Status writeBeside(StoreState& state, const std::function<Status(sqlite3* db, int* code)>& body) {
  return write(state, [&](sqlite3* db, int* code) -> Status {
    Status done = body(db, code);
    if (!done.ok()) return done;
    // Every commit moves the header's counter, this connection's too: the
    // stock follows it, while no other connection has committed since.
    Stock& stock = Access::stock(state);
    if (stock.changeCounter >= 0) {
      auto after = stockOf(db, state.path());
      if (after.ok() && after.value().dataVersion == stock.dataVersion) {
        stock.changeCounter = after.value().changeCounter;
      }
    }
    return done;
  });
}

namespace {

// The digest a connection keeps of the guarded value: taken after every save
// of the notebook, so quick over tens of megabytes (several bytes a step);
// kept in memory only, never stored, so it need not stay the same from one
// build to the next.
std::uint64_t guardDigest(std::string_view value) { return std::hash<std::string_view>{}(value); }

// Whether `key` still holds the value whose digest is `guarded`, read in the
// transaction under way: another program's commit then changed other keys.
bool keptAsIs(sqlite3* db, std::string_view key, const std::optional<std::uint64_t>& guarded) {
  if (!guarded) return false;
  auto now = readValue(db, key);
  return now.ok() && now.value() && guardDigest(*now.value()) == *guarded;
}

}  // namespace

Result<Outside> setIfUnchanged(StoreState& state, std::string_view key, std::string_view value) {
  return state.locked([&](sqlite3*) -> Result<Outside> {
    refresh(state);
    sqlite3* db = Access::db(state);
    Stock& stock = Access::stock(state);
    int code = SQLITE_OK;
    if (auto s = run(db, "BEGIN IMMEDIATE", {}, &code); !s.ok()) {
      if (auto away = movedAway(state)) return *away;
      if (unreadable(code)) return Outside::damaged;
      noteFailure(state, code);
      return writeError(state.path(), Error{s.error()}, code);
    }
    // From here to the commit no other connection writes to the file; only
    // a rename or a deletion can still move it from the path.
    if (auto away = movedAway(state)) {
      rollback(db);
      return *away;
    }
    auto version = dataVersion(db);
    if (!version.ok()) {
      rollback(db);
      return Error{version.error()};
    }
    if (version.value() != stock.dataVersion) {
      // Moved by SQLite undoing a write of this connection, or counted by a
      // new one: unless the header's counter shows another commit, it is ours.
      const bool maybeOwn = stock.ownFailure || stock.dataVersion < 0;
      const long long counter = maybeOwn ? changeCounter(db) : -1;
      if ((counter < 0 || counter != stock.changeCounter) && !keptAsIs(db, key, stock.guarded)) {
        rollback(db);
        return Outside::changed;
      }
    }
    util::Status written = run(db, kSetSql, {key, value}, &code);
    if (written.ok()) written = run(db, "COMMIT", {}, &code);
    if (!written.ok()) {
      rollback(db);
      if (unreadable(code)) return Outside::damaged;
      noteFailure(state, code);
      return writeError(state.path(), Error{written.error()}, code);
    }
    // Stock as of this commit, unless another connection committed right
    // after it: then the old data version makes the next write notice that.
    auto after = stockOf(db, state.path());
    if (after.ok() && after.value().dataVersion == version.value()) {
      stock = after.value();
    } else {
      stock.dataVersion = version.value();
      stock.changeCounter = -1;
      stock.ownFailure = false;
    }
    stock.guarded = guardDigest(value);
    return Outside::none;
  });
}

Result<std::unique_ptr<Snapshot>> look(StoreState& state, std::optional<std::string_view> key) {
  return state.locked([&](sqlite3*) -> Result<std::unique_ptr<Snapshot>> {
    const std::string& path = state.path();
    if (auto s = makeFolders(folderOf(path)); !s.ok()) return Error{s.error()};
    auto snapshot = std::make_unique<Snapshot>();
    auto db = connectUsable(path, snapshot->setAside);
    if (!db.ok()) return Error{db.error()};
    Access::db(*snapshot) = db.value();
    // The value and the stock in one read transaction: a commit after it is
    // another change, noticed by the next guarded write.
    if (auto s = run(db.value(), "BEGIN", {}); !s.ok()) return Error{s.error()};
    if (key) {
      auto value = readValue(db.value(), *key);
      if (!value.ok()) {
        rollback(db.value());
        return Error{value.error()};
      }
      snapshot->value = std::move(value).value();
    }
    auto stock = stockOf(db.value(), path);
    rollback(db.value());
    if (!stock.ok()) return Error{stock.error()};
    Access::stock(*snapshot) = stock.value();
    if (key && snapshot->value) Access::stock(*snapshot).guarded = guardDigest(*snapshot->value);
    return snapshot;
  });
}

Status accept(StoreState& state, Snapshot& snapshot) {
  return state.locked([&](sqlite3*) -> Status {
    if (!Access::db(snapshot)) return util::success();  // accepted already
    sqlite3_close(Access::db(state));
    Access::db(state) = std::exchange(Access::db(snapshot), nullptr);
    Access::stock(state) = Access::stock(snapshot);
    Access::reopen(state) = false;
    return util::success();
  });
}

Status rebaseline(StoreState& state) {
  auto snapshot = look(state, std::nullopt);
  if (!snapshot.ok()) return Error{snapshot.error()};
  return accept(state, *snapshot.value());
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
