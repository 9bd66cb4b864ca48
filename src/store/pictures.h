// The pictures of the notebook: a table `pictures` in the store's database
// beside `kv`, one row per picture keyed by the SHA-256 of its bytes, with
// its type, size in bytes, pixel size and the time it was first stored. The
// notebook's pages refer to a picture by its key only, so the notebook's own
// value (and each save of it) stays as small as without pictures. The table
// is made by the first picture stored; before that, every picture is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace store {

struct Picture {
  std::string key;  // 64 lower-case hexadecimal digits
  std::string type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string bytes;
  std::int64_t added = 0;  // milliseconds since the epoch
};

inline constexpr std::string_view kCreatePictures =
    "CREATE TABLE IF NOT EXISTS pictures (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                type TEXT NOT NULL,\n"
    "                size INTEGER NOT NULL,\n"
    "                width INTEGER NOT NULL,\n"
    "                height INTEGER NOT NULL,\n"
    "                added INTEGER NOT NULL,\n"
    "                bytes BLOB NOT NULL\n"
    "            )";

// Whether `key` has the form of a picture's key.
bool isPictureKey(std::string_view key);

// Stores the picture under its key (`picture.key` is set from its bytes,
// `added` to `now` for a new row), in one transaction: all of it is stored,
// or, when the write fails (a full disk), nothing. The same bytes stored again
// keep their first row. Gives whether a row was added.
Result<bool> putPicture(StoreState& state, Picture& picture, std::int64_t now);

// The picture stored under `key`, or nothing when there is none (also when
// no picture was ever stored).
Result<std::optional<Picture>> getPicture(StoreState& state, std::string_view key);

// Each picture's key and when it was stored, bytes left where they are.
Result<std::vector<std::pair<std::string, std::int64_t>>> pictureKeys(StoreState& state);

// Adds to `into` the key of every picture address ("picture/<key>") in `text`.
void namedPictures(std::string_view text, std::set<std::string>& into);

// Removes the pictures stored before `before` that nothing uses any more: no
// value of any other table of the database names the key (the notebook's and
// every other kv value, a table of page versions), and `usedElsewhere(key)`
// (the backups) says no. The database is read once, and only when some
// picture is old enough to go; each removal looks again in the same
// transaction. Gives the keys removed.
Result<std::vector<std::string>> removeUnusedPictures(
    StoreState& state, std::int64_t before, const std::function<bool(const std::string& key)>& usedElsewhere);

}  // namespace store
