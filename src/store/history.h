// Page history: versions of pages (title, content, when it was written, its
// word count) kept in the table `page_history` beside the store's `kv`, in
// the same database, made when first needed and never read at start. A
// version is kept only when it differs from the newest one its page has, and
// each page's versions are thinned as they age (retain()). The notebook's
// own value never holds them, so a notebook reads the same with or without.
//
// Every failure is a value with the text the page shows (texts/texts.h,
// filled with SQLite's own): a table that is damaged or of another shape is
// left as it is, and the store's own key-value table is never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "util/result.h"

namespace history {

// One version as it is kept: `time` in milliseconds since 1970 (UTC).
struct Version {
  std::string page;
  std::int64_t time = 0;
  std::string title;
  std::string content;
  std::int64_t words = 0;
};

// One version as it is stored, with its row number.
struct Stored {
  std::int64_t id = 0;
  std::int64_t time = 0;
  std::string title;
  std::string content;
  std::int64_t words = 0;
};

// The history's "now", in milliseconds since 1970: the system clock, unless a
// clock was set in-process (tests move time with it; the program sets none).
std::int64_t now();
// Sets the clock `now()` reads; an empty function gives the system clock back.
void setClock(std::function<std::int64_t()> clock);

// A version's time with the calendar day and month it fell on for the
// writer (local time), which retention counts in.
struct Dated {
  std::int64_t time = 0;
  std::int64_t day = 0;    // a number per local calendar day
  std::int64_t month = 0;  // year * 12 + month, local
};
Dated dated(std::int64_t time);

// Which of `versions` (any order) stay at `now`: every one of the last 24
// hours (and any from a later time), then the newest of each hour for a
// week, of each day for 90 days, of each month after that. Within the 90
// days a version that is the only one of its day always stays. Gives one
// flag per version, in the order given.
std::vector<bool> retain(const std::vector<Dated>& versions, std::int64_t now);

// Keeps `versions` (in the order given), each unless its page's newest
// version has the same title and content, then thins the history of every
// page that got one (retain(), at now()). One transaction: all or nothing.
util::Status keep(store::StoreState& state, const std::vector<Version>& versions);

// The versions of `page`, newest first; none when the table is missing.
util::Result<std::vector<Stored>> list(store::StoreState& state, std::string_view page);

// Deletes every version of `pages`. A page without any is no error, nor is a
// missing table.
util::Status forget(store::StoreState& state, const std::vector<std::string>& pages);

// The table's creation statements, run (when missing) before a write.
inline constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS page_history (\n"
    "  version INTEGER PRIMARY KEY,\n"
    "  page TEXT NOT NULL,\n"
    "  time INTEGER NOT NULL,\n"
    "  title TEXT NOT NULL,\n"
    "  content TEXT NOT NULL,\n"
    "  words INTEGER NOT NULL\n"
    ")";
inline constexpr std::string_view kCreateHistoryIndex =
    "CREATE INDEX IF NOT EXISTS page_history_page ON page_history (page, time)";

}  // namespace history
