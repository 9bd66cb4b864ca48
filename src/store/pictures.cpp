// The pictures' table: stored in one transaction each, read by key, and
// removed only when nothing in the database or beside it names them.
#include "store/pictures.h"

#include <sqlite3.h>

#include <utility>

#include "util/sha256.h"
#include "util/utf8.h"

namespace store {
namespace {

using util::Error;

// SQLite keeps one message per connection and the next call on it may replace it, so the text has
// to be taken before anything else runs on `db`, a rollback included.
Error lastError(sqlite3* db) { return Error{util::utf8Lossy(sqlite3_errmsg(db))}; }

// Prepares one statement on construction and finalizes it when the scope ends. A failed prepare
// shows only through ok(), so callers test it before they trust a step.
class Query {
 public:
  Query(sqlite3* db, std::string_view sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return rc_ == SQLITE_OK; }
  // A failed prepare has its own code in `rc_`. After a good one the failure came from a later
  // step, so the connection's extended code is read, and that must happen before another call on
  // the connection.
  int code() const { return rc_ == SQLITE_OK ? sqlite3_extended_errcode(db_) : rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_STATIC makes SQLite read the caller's bytes in place, without a copy: they must stay
  // alive and unchanged until the query is finalized.
  void text(int i, std::string_view t) { sqlite3_bind_text64(stmt_, i, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8); }
  void blob(int i, std::string_view b) { sqlite3_bind_blob64(stmt_, i, b.data(), b.size(), SQLITE_STATIC); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  std::string column(int i) const {
    // The blob pointer is fetched before the length, the order SQLite asks for. It is null for
    // NULL and for a zero-length value; both become an empty string.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Preparing a SELECT on a missing table is an error in SQLite. Asking the schema first lets
// readers answer "no pictures" instead of failing.
bool hasTable(sqlite3* db) {
  Query q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pictures'");
  return q.ok() && sqlite3_step(q.get()) == SQLITE_ROW;
}

// For statements that give no rows: a single step must end in SQLITE_DONE, so a returned row
// counts as failure. `code` is written only on failure.
util::Status exec(sqlite3* db, std::string_view sql, int* code) {
  Query q(db, sql);
  if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE) {
    *code = q.code();
    return lastError(db);
  }
  return util::success();
}

// Ends the transaction a body began: committed when `s` says it went well,
// rolled back otherwise (the rollback's own failure is not the news). Gives
// whether it was committed, with the failure in `s`.
bool commitOrRollBack(sqlite3* db, util::Status& s, int* code) {
  // A COMMIT that fails turns `s` into a failure, so control falls through to the rollback and the
  // transaction does not stay open.
  if (s.ok()) s = exec(db, "COMMIT", code);
  if (s.ok()) return true;
  // The rollback gets a code of its own, so that the caller's `code` still tells why the body
  // failed.
  int ignored = 0;
  static_cast<void>(exec(db, "ROLLBACK", &ignored));
  return false;
}

// Table and column names cannot be bound as parameters, so they are put into the SQL as quoted
// identifiers with inner quotes doubled: a"b becomes "a""b".
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Every column of the tables other than the pictures': {table, column}.
Result<std::vector<std::pair<std::string, std::string>>> otherColumns(sqlite3* db) {
  Query tables(db,
               "SELECT m.name, c.name FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
               "WHERE m.type = 'table' AND m.name <> 'pictures'");
  if (!tables.ok()) return lastError(db);
  std::vector<std::pair<std::string, std::string>> columns;
  while (sqlite3_step(tables.get()) == SQLITE_ROW) columns.emplace_back(tables.column(0), tables.column(1));
  return columns;
}

// Whether any value of a table other than the pictures' holds `key`.
Result<bool> namedInDatabase(sqlite3* db, const std::string& key) {
  auto columns = otherColumns(db);
  if (!columns.ok()) return Error{columns.error()};
  for (const auto& [table, column] : columns.value()) {
    // Both sides are cast to BLOB so that instr compares bytes whatever type the value has. A NULL
    // value gives NULL, which is not above 0, and so does not match.
    Query q(db, "SELECT 1 FROM " + quoted(table) + " WHERE instr(CAST(" + quoted(column) +
                    " AS BLOB), CAST(?1 AS BLOB)) > 0 LIMIT 1");
    if (!q.ok()) return lastError(db);
    q.text(1, key);
    const int rc = sqlite3_step(q.get());
    // One match settles it, so the remaining columns are not searched.
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) return lastError(db);
  }
  return false;
}

}  // namespace

bool isPictureKey(std::string_view key) {
  // SHA-256 gives 32 bytes, written as two digits each: 64 characters. Upper-case digits are
  // refused below, as stored keys are lower-case and compared exactly.
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<bool> putPicture(StoreState& state, Picture& picture, std::int64_t now) {
  picture.key = util::sha256Hex(picture.bytes);
  bool added = false;
  auto done = writeBeside(state, [&](sqlite3* db, int* code) -> util::Status {
    // IMMEDIATE takes the write lock at once, so a busy database fails here, before there is
    // anything to roll back; hence the plain return.
    if (auto s = exec(db, "BEGIN IMMEDIATE", code); !s.ok()) return s;
    // Creating the table inside the transaction means that a failed first insert takes the new
    // table away again.
    util::Status s = exec(db, kCreatePictures, code);
    if (s.ok()) {
      Query q(db,
              "INSERT OR IGNORE INTO pictures (key, type, size, width, height, added, bytes) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      if (!q.ok()) {
        *code = q.code();
        s = lastError(db);
      } else {
        q.text(1, picture.key);
        q.text(2, picture.type);
        q.integer(3, static_cast<std::int64_t>(picture.bytes.size()));
        q.integer(4, picture.width);
        q.integer(5, picture.height);
        q.integer(6, now);
        q.blob(7, picture.bytes);
        if (sqlite3_step(q.get()) != SQLITE_DONE) {
          *code = q.code();
          s = lastError(db);
        } else {
          // OR IGNORE also ends in SQLITE_DONE when the key exists already; only the change count,
          // 1 or 0, tells a new row from a kept one.
          added = sqlite3_changes(db) > 0;
        }
      }
    }
    if (!commitOrRollBack(db, s, code)) added = false;
    return s;
  });
  if (!done.ok()) return Error{done.error()};
  if (!added) {
    // The bytes were there before, so the caller gets the time of the first storing. The lookup
    // waits until writeBeside has returned, because getPicture takes the store's lock itself.
    auto first = getPicture(state, picture.key);
    if (first.ok() && first.value()) picture.added = first.value()->added;
  } else {
    picture.added = now;
  }
  return added;
}

Result<std::optional<Picture>> getPicture(StoreState& state, std::string_view key) {
  return state.locked([&](sqlite3* db) -> Result<std::optional<Picture>> {
    if (!hasTable(db)) return std::optional<Picture>();
    Query q(db, "SELECT type, width, height, added, bytes FROM pictures WHERE key = ?1");
    if (!q.ok()) return lastError(db);
    q.text(1, key);
    const int rc = sqlite3_step(q.get());
    if (rc == SQLITE_DONE) return std::optional<Picture>();
    if (rc != SQLITE_ROW) return lastError(db);
    Picture p;
    p.key = std::string(key);
    p.type = q.column(0);
    p.width = static_cast<std::uint32_t>(sqlite3_column_int64(q.get(), 1));
    p.height = static_cast<std::uint32_t>(sqlite3_column_int64(q.get(), 2));
    p.added = sqlite3_column_int64(q.get(), 3);
    p.bytes = q.column(4);
    return std::optional<Picture>(std::move(p));
  });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> pictureKeys(StoreState& state) {
  using Keys = std::vector<std::pair<std::string, std::int64_t>>;
  return state.locked([&](sqlite3* db) -> Result<Keys> {
    Keys keys;
    if (!hasTable(db)) return keys;
    Query q(db, "SELECT key, added FROM pictures ORDER BY added");
    if (!q.ok()) return lastError(db);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) keys.emplace_back(q.column(0), sqlite3_column_int64(q.get(), 1));
    if (rc != SQLITE_DONE) return lastError(db);
    return keys;
  });
}

void namedPictures(std::string_view text, std::set<std::string>& into) {
  constexpr std::string_view mark = "picture/";
  // The search goes on one character after each match, so an address right behind a malformed one
  // is still found. With the mark at offset 10, the key is read from offsets 18 to 81; near the
  // end of the text substr gives fewer characters and isPictureKey refuses them.
  for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
    const std::string_view key = text.substr(at + mark.size(), 64);
    if (isPictureKey(key)) into.emplace(key);
  }
}

namespace {

// The pictures every value of the other tables names.
Result<std::set<std::string>> namedInValues(StoreState& state) {
  return state.locked([&](sqlite3* db) -> Result<std::set<std::string>> {
    auto columns = otherColumns(db);
    if (!columns.ok()) return Error{columns.error()};
    std::set<std::string> named;
    for (const auto& [table, column] : columns.value()) {
      Query q(db, "SELECT CAST(" + quoted(column) + " AS BLOB) FROM " + quoted(table) +
                      " WHERE instr(CAST(" + quoted(column) + " AS BLOB), CAST('picture/' AS BLOB)) > 0");
      if (!q.ok()) return lastError(db);
      int rc;
      while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(q.get(), 0));
        // The view points into SQLite's own buffer, valid only until the next step. That is
        // enough, since namedPictures copies the keys it finds into the set.
        namedPictures(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(q.get(), 0))), named);
      }
      if (rc != SQLITE_DONE) return lastError(db);
    }
    return named;
  });
}

}  // namespace

// Works in two passes: a single scan collects the named keys and rules out most work cheaply, then
// each remaining candidate is searched for again under the write lock before its row goes.
Result<std::vector<std::string>> removeUnusedPictures(
    StoreState& state, std::int64_t before, const std::function<bool(const std::string& key)>& usedElsewhere) {
  auto keys = pictureKeys(state);
  if (!keys.ok()) return Error{keys.error()};
  std::vector<std::string> removed;
  std::optional<std::set<std::string>> named;
  for (const auto& [key, added] : keys.value()) {
    // The limit is exclusive: with `before` at 1000, a picture added at 999 may go and one added
    // at 1000 stays.
    if (added >= before) continue;
    if (!named) {
      auto found = namedInValues(state);
      // Without a full list of names nothing can be called unused, so a failed scan ends the call
      // before the first removal.
      if (!found.ok()) return Error{found.error()};
      named = std::move(found).value();
    }
    if (named->count(key) || usedElsewhere(key)) continue;
    // The look and the removal in one transaction: no write can come
    // between them.
    bool gone = false;
    // Each key has its own transaction, so removals already committed stand when a later one
    // fails.
    auto done = writeBeside(state, [&](sqlite3* db, int* code) -> util::Status {
      if (auto s = exec(db, "BEGIN IMMEDIATE", code); !s.ok()) return s;
      // This look is stricter than the scan: it finds the bare key anywhere in a value, without
      // "picture/" before it.
      auto again = namedInDatabase(db, key);
      util::Status s = again.ok() ? util::success() : util::Status(Error{again.error()});
      // When the key has been named since the scan, nothing is deleted, the empty transaction is
      // committed and `gone` stays false.
      if (s.ok() && !again.value()) {
        Query q(db, "DELETE FROM pictures WHERE key = ?1");
        q.text(1, key);
        if (!q.ok() || sqlite3_step(q.get()) != SQLITE_DONE) {
          *code = q.code();
          s = lastError(db);
        } else {
          gone = true;
        }
      }
      // A key is reported as removed only once its deletion is committed.
      if (!commitOrRollBack(db, s, code)) gone = false;
      return s;
    });
    if (!done.ok()) return Error{done.error()};
    if (gone) removed.push_back(key);
  }
  return removed;
}

}  // namespace store
