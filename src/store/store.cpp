// The key-value store over SQLite: set-up, and the three commands, each of
// which prepares, runs and finalizes one statement under the lock.
#include "store/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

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
    e.text += " in ";
    e.text += sql;
    e.text += " at offset " + std::to_string(offset);
  }
  return e;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents; an existing folder is no failure.
// The folder itself is tried first, so a blocked path reports its own error.
util::Status makeFolders(const std::string& path) {
  if (path.empty() || ::mkdir(path.c_str(), 0700) == 0) return util::success();
  if (errno != ENOENT) return isFolder(path) ? util::success() : util::Status(osError(errno));

  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto s = makeFolders(path.substr(0, slash)); !s.ok()) return s;
  }
  if (::mkdir(path.c_str(), 0700) == 0 || isFolder(path)) return util::success();
  return osError(errno);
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
  // a zero-length text, never as NULL.
  util::Status bind(sqlite3* db, int index, std::string_view text) {
    const char* bytes = text.empty() ? "" : text.data();
    const int rc = sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_TRANSIENT,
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

const char* typeName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_BLOB: return "Blob";
    case SQLITE_NULL: return "Null";
    default: return "Text";
  }
}

// Runs a statement that returns no rows (`set_store`, `remove_store`).
util::Status execute(StoreState& state, std::string_view sql,
                     std::initializer_list<std::string_view> params) {
  return state.locked([&](sqlite3* db) -> util::Status {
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
  });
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
  return Error{std::string(kNoUniqueKey)};
}

}  // namespace

StoreState::~StoreState() { sqlite3_close(db_); }

Result<std::unique_ptr<StoreState>> open(const std::string& path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const bool flagForExtendedCodes = sqlite3_libversion_number() >= 3037000;
  if (flagForExtendedCodes) flags |= 0x02000000;  // SQLITE_OPEN_EXRESCODE

  Connection conn;
  int rc = sqlite3_open_v2(path.c_str(), conn.out(), flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = sqliteError(conn.get(), rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) e.text += ": " + path;
    return e;
  }
  if (!flagForExtendedCodes) sqlite3_extended_result_codes(conn.get(), 1);
  if ((rc = sqlite3_busy_timeout(conn.get(), 5000)) != SQLITE_OK) {
    return sqliteError(conn.get(), rc);
  }

  {
    Statement create;
    if (auto s = create.prepare(conn.get(), kCreateTable); !s.ok()) return Error{s.error()};
    rc = sqlite3_step(create.get());
    if (rc != SQLITE_DONE) return sqliteError(conn.get(), rc);
  }
  if (auto s = checkUniqueKey(conn.get()); !s.ok()) return Error{s.error()};
  return std::make_unique<StoreState>(conn.release(), path);
}

Result<std::unique_ptr<StoreState>> setup(const std::optional<std::string>& baseDir,
                                          std::string_view identifier) {
  if (!baseDir || baseDir->empty()) return Error{"Failed to get app data dir"};

  std::string folder = *baseDir;
  if (folder.back() != '/') folder += '/';
  folder += identifier;
  if (auto s = makeFolders(folder); !s.ok()) return Error{s.error()};

  const std::string path = folder + "/" + std::string(kDatabaseFile);
  if (util::checkUtf8(path)) return Error{"Invalid path: " + util::utf8Lossy(path)};
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return Error{"nul byte found in provided data at position: " + std::to_string(nul)};
  }
  return open(path);
}

Result<std::optional<std::string>> get(StoreState& state, std::string_view key) {
  using Out = Result<std::optional<std::string>>;
  return state.locked([&](sqlite3* db) -> Out {
    static constexpr std::string_view sql = "SELECT value FROM kv WHERE key = ?1";
    Statement stmt;
    if (auto s = stmt.prepare(db, sql); !s.ok()) return Error{s.error()};
    if (auto s = stmt.bind(db, 1, key); !s.ok()) return Error{s.error()};

    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
      const int type = sqlite3_column_type(stmt.get(), 0);
      if (type != SQLITE_TEXT) {
        return Error{std::string("Invalid column type ") + typeName(type) +
                     " at index: 0, name: value"};
      }
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      const std::string_view text(bytes ? bytes : "",
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
      if (auto bad = util::checkUtf8(text)) return Error{bad->describe() + " at index 0"};
      std::string value(text);
      sqlite3_reset(stmt.get());
      return std::optional<std::string>(std::move(value));
    }
    if (rc == SQLITE_DONE) {
      if (int reset = sqlite3_reset(stmt.get()); reset != SQLITE_OK) {
        return sqliteError(db, reset);
      }
      return std::optional<std::string>();
    }
    sqlite3_reset(stmt.get());
    return sqliteError(db, rc);
  });
}

Status set(StoreState& state, std::string_view key, std::string_view value) {
  return execute(state, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", {key, value});
}

Status remove(StoreState& state, std::string_view key) {
  return execute(state, "DELETE FROM kv WHERE key = ?1", {key});
}

}  // namespace store
