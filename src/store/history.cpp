// Page history over SQLite: the table `page_history`, its retention rule,
// and the statements that keep, list and forget versions.
#include "store/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <unordered_map>

#include "texts/texts.h"
#include "util/utf8.h"

namespace history {
namespace {

using util::Error;

// Milliseconds, like now() and the `time` column. The 64-bit type carries through the products
// below: 90 days is 7,776,000,000, more than 32 bits hold.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr std::int64_t kDailyFor = 90 * kDay;

std::mutex clockMutex;
std::function<std::int64_t()> clockOverride;

// A prepared statement, finalized whatever path leaves its scope.
class Statement {
 public:
  ~Statement() { sqlite3_finalize(stmt_); }
  // Call once per object, since a second call would lose the first statement. After a failure
  // stmt_ is null, which sqlite3_finalize accepts.
  int prepare(sqlite3* db, std::string_view sql) {
    return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLite keeps the pointer, not a copy, so `value` must outlive the steps that use it. An empty
  // view may hold a null pointer, which would bind NULL instead of ''.
  void text(int index, std::string_view value) {
    sqlite3_bind_text64(stmt_, index, value.empty() ? "" : value.data(), value.size(),
                        SQLITE_STATIC, SQLITE_UTF8);
  }
  void number(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string columnText(sqlite3_stmt* stmt, int i) {
  // The text is fetched before its byte count, so that the count is of the UTF-8 form. A NULL
  // column reads as "".
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : "";
}

// The connection's message for its last failure, in `pattern`.
Error failure(sqlite3* db, std::string_view pattern) {
  // sqlite3_errmsg tells of the latest call on the connection, so this must run before any other
  // call, a ROLLBACK included.
  return Error{texts::fill(pattern, {util::utf8Lossy(sqlite3_errmsg(db))})};
}

// Runs one statement without rows; false, with the code in `code`, when it fails.
bool exec(sqlite3* db, std::string_view sql, int* code) {
  Statement stmt;
  int rc = stmt.prepare(db, sql);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  *code = sqlite3_extended_errcode(db);
  return false;
}

// The return value says whether the query worked, `*exists` what it found. A missing table is no
// error: list() and forget() then have nothing to do.
bool tableExists(sqlite3* db, bool* exists) {
  Statement stmt;
  if (stmt.prepare(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'page_history'") !=
      SQLITE_OK) {
    return false;
  }
  const int rc = sqlite3_step(stmt.get());
  *exists = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Whether the page's newest version has this title and content.
bool sameAsNewest(sqlite3* db, const Version& v, bool* same) {
  // Only the newest version is compared, so going from A to B and back to A keeps all three. A
  // page without versions gives no row and counts as different.
  Statement stmt;
  if (stmt.prepare(db,
                   "SELECT title = ?2 AND content = ?3 FROM page_history WHERE page = ?1 "
                   "ORDER BY time DESC, version DESC LIMIT 1") != SQLITE_OK) {
    return false;
  }
  stmt.text(1, v.page);
  stmt.text(2, v.title);
  stmt.text(3, v.content);
  const int rc = sqlite3_step(stmt.get());
  *same = rc == SQLITE_ROW && sqlite3_column_int(stmt.get(), 0) == 1;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool insert(sqlite3* db, const Version& v) {
  Statement stmt;
  if (stmt.prepare(db,
                   "INSERT INTO page_history (page, time, title, content, words) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)") != SQLITE_OK) {
    return false;
  }
  stmt.text(1, v.page);
  stmt.number(2, v.time);
  stmt.text(3, v.title);
  stmt.text(4, v.content);
  stmt.number(5, v.words);
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// Deletes the versions of `page` that retain() lets go.
bool thin(sqlite3* db, const std::string& page, std::int64_t at) {
  // Parallel lists: ids[i], times[i] and later kept[i] speak of the same row.
  std::vector<std::int64_t> ids;
  std::vector<Dated> times;
  {
    // The inner scope finalizes the SELECT before the first row is deleted.
    Statement stmt;
    if (stmt.prepare(db, "SELECT version, time FROM page_history WHERE page = ?1") != SQLITE_OK) {
      return false;
    }
    stmt.text(1, page);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(stmt.get(), 0));
      times.push_back(dated(sqlite3_column_int64(stmt.get(), 1)));
    }
    // A list cut short by an error could make an older version look like the newest of its bucket,
    // so nothing is deleted from it.
    if (rc != SQLITE_DONE) return false;
  }
  const std::vector<bool> kept = retain(times, at);
  Statement remove;
  if (remove.prepare(db, "DELETE FROM page_history WHERE version = ?1") != SQLITE_OK) return false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (kept[i]) continue;
    remove.number(1, ids[i]);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) return false;
    // A statement that has been stepped refuses a new binding until it is reset.
    sqlite3_reset(remove.get());
  }
  return true;
}

void rollback(sqlite3* db) {
  // Some failures, such as a full disk, make SQLite roll back by itself. Autocommit is then on
  // again, and a ROLLBACK would itself fail.
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

std::int64_t now() {
  {
    std::lock_guard<std::mutex> hold(clockMutex);
    // The override runs with the mutex held, so it must not call now() or setClock().
    if (clockOverride) return clockOverride();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An empty function brings the system clock back.
void setClock(std::function<std::int64_t()> clock) {
  std::lock_guard<std::mutex> hold(clockMutex);
  clockOverride = std::move(clock);
}

Dated dated(std::int64_t time) {
  // Floor division: a time before 1970 still falls on its own day.
  std::int64_t seconds = time / 1000 - (time % 1000 < 0 ? 1 : 0);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // 31 December 2023 gives 752928 and 1 January 2024 gives 752929. Shorter months leave gaps, so
  // day numbers tell days apart but do not count the days between them.
  const std::int64_t year = local.tm_year + 1900LL;
  // Days from a civil date, so that each local day has a number of its own.
  const std::int64_t dayNumber = year * 372 + local.tm_mon * 31 + local.tm_mday;
  return {time, dayNumber, year * 12 + local.tm_mon};
}

// Keeps everything younger than a day, then the newest of each hour up to a week, of each local
// day up to 90 days, and of each local month after that. The flags follow the order of `versions`,
// which need not be sorted.
std::vector<bool> retain(const std::vector<Dated>& versions, std::int64_t at) {
  // The newest time in each hour, local day and local month, and how many
  // versions each day has.
  std::unordered_map<std::int64_t, std::int64_t> newestOfHour, newestOfDay, newestOfMonth;
  std::unordered_map<std::int64_t, int> perDay;
  auto keepNewest = [](std::unordered_map<std::int64_t, std::int64_t>& newest, std::int64_t bucket,
                       std::int64_t time) {
    auto [it, added] = newest.emplace(bucket, time);
    if (!added && time > it->second) it->second = time;
  };
  // Rounds down, so -1 ms falls in hour -1, not in hour 0. These hours count from the epoch, not
  // from local midnight.
  auto hourOf = [](std::int64_t time) { return time / kHour - (time % kHour < 0 ? 1 : 0); };
  for (const Dated& v : versions) {
    // All versions count here, whatever their age. On 10 June a version of 3 March is 99 days old
    // and yields to one of 20 March, though that one is still in the daily tier.
    keepNewest(newestOfHour, hourOf(v.time), v.time);
    keepNewest(newestOfDay, v.day, v.time);
    keepNewest(newestOfMonth, v.month, v.time);
    ++perDay[v.day];
  }
  std::vector<bool> kept(versions.size(), false);
  // Of versions alike in time, one stands for its bucket.
  std::set<std::pair<int, std::int64_t>> taken;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Dated& v = versions[i];
    // Negative for a version dated after `at`, as when the clock was set back; it is then kept as
    // recent.
    const std::int64_t age = at - v.time;
    if (age < kDay) {
      kept[i] = true;
      continue;
    }
    // Where local time is off by half an hour, one epoch hour spans two local days. Without this
    // test, a day's only version could lose to one written just after midnight.
    if (age < kDailyFor && perDay[v.day] == 1) {
      kept[i] = true;
      continue;
    }
    // The tier is part of the key in `taken`, so an hour, a day and a month with equal numbers do
    // not collide.
    int tier;
    std::int64_t bucket;
    std::int64_t newest;
    if (age < kWeek) {
      tier = 0;
      bucket = hourOf(v.time);
      newest = newestOfHour[bucket];
    } else if (age < kDailyFor) {
      tier = 1;
      bucket = v.day;
      newest = newestOfDay[bucket];
    } else {
      tier = 2;
      bucket = v.month;
      newest = newestOfMonth[bucket];
    }
    // The time is tested first, so an older version never takes the bucket. Of several with the
    // newest time, the first in the list stays.
    kept[i] = v.time == newest && taken.insert({tier, bucket}).second;
  }
  return kept;
}

util::Status keep(store::StoreState& state, const std::vector<Version>& versions) {
  if (versions.empty()) return util::success();
  // Read once, so that every page is thinned against the same moment.
  const std::int64_t at = now();
  util::Status kept = store::writeBeside(state, [&](sqlite3* db, int* code) -> util::Status {
    // IMMEDIATE takes the write lock at once, so no other connection can write between the
    // comparison with the newest version and the insert.
    if (!exec(db, "BEGIN IMMEDIATE", code)) return failure(db, texts::kHistoryNotKept);
    bool ok = exec(db, kCreateHistory, code) && exec(db, kCreateHistoryIndex, code);
    std::set<std::string> touched;
    for (std::size_t i = 0; ok && i < versions.size(); ++i) {
      const Version& v = versions[i];
      bool same = false;
      // Sees the rows this loop has already inserted, so two equal versions in a row within one
      // batch add only one.
      ok = sameAsNewest(db, v, &same);
      if (ok && !same) {
        ok = insert(db, v);
        touched.insert(v.page);
      }
    }
    // Each changed page is thinned once, after all inserts and in the same transaction: if
    // thinning fails, the new versions are undone too.
    for (auto page = touched.begin(); ok && page != touched.end(); ++page) ok = thin(db, *page, at);
    if (ok) ok = exec(db, "COMMIT", code);
    if (ok) return util::success();
    *code = sqlite3_extended_errcode(db);
    // Message and code are taken before the rollback, whose own statement would replace them.
    Error e = failure(db, texts::kHistoryNotKept);
    rollback(db);
    return e;
  });
  return kept;
}

util::Result<std::vector<Stored>> list(store::StoreState& state, std::string_view page) {
  return state.locked([&](sqlite3* db) -> util::Result<std::vector<Stored>> {
    std::vector<Stored> out;
    bool exists = false;
    if (!tableExists(db, &exists)) return failure(db, texts::kHistoryNotRead);
    if (!exists) return out;
    Statement stmt;
    if (stmt.prepare(db,
                     "SELECT version, time, title, content, words FROM page_history WHERE page = ?1 "
                     "ORDER BY time DESC, version DESC") != SQLITE_OK) {
      return failure(db, texts::kHistoryNotRead);
    }
    stmt.text(1, page);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      out.push_back({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1),
                     util::utf8Lossy(columnText(stmt.get(), 2)),
                     util::utf8Lossy(columnText(stmt.get(), 3)),
                     sqlite3_column_int64(stmt.get(), 4)});
    }
    // An error midway gives a failure, not the versions read so far.
    if (rc != SQLITE_DONE) return failure(db, texts::kHistoryNotRead);
    return out;
  });
}

util::Status forget(store::StoreState& state, const std::vector<std::string>& pages) {
  if (pages.empty()) return util::success();
  return store::writeBeside(state, [&](sqlite3* db, int* code) -> util::Status {
    bool exists = false;
    if (!tableExists(db, &exists)) {
      *code = sqlite3_extended_errcode(db);
      return failure(db, texts::kHistoryNotForgotten);
    }
    if (!exists) return util::success();
    if (!exec(db, "BEGIN IMMEDIATE", code)) return failure(db, texts::kHistoryNotForgotten);
    bool ok = true;
    {
      // This scope finalizes the DELETE before COMMIT runs.
      Statement stmt;
      ok = stmt.prepare(db, "DELETE FROM page_history WHERE page = ?1") == SQLITE_OK;
      for (std::size_t i = 0; ok && i < pages.size(); ++i) {
        stmt.text(1, pages[i]);
        // A page without versions deletes no rows and still ends in SQLITE_DONE. A real failure
        // stops the loop, and the rollback restores the pages already handled.
        ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        sqlite3_reset(stmt.get());
      }
    }
    if (ok) ok = exec(db, "COMMIT", code);
    if (ok) return util::success();
    *code = sqlite3_extended_errcode(db);
    Error e = failure(db, texts::kHistoryNotForgotten);
    rollback(db);
    return e;
  });
}

}  // namespace history
