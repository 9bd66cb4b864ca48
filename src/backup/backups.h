// Backups: JSON copies of the notebook in the folder "backups" beside the
// database, outside the store, so that no version the app replaces is lost
// and a damaged or overwritten database can be recovered from plain files.
//
// A backup is one file holding a notebook's text exactly as it was stored or
// sent. Its name carries what the list shows without reading the file:
//   backup-20260115T090000123Z-start-1204p-0123456789abcdef.json
// the time in UTC (to the millisecond), the kind, the number of pages and a
// digest of the text. Every file is written under a temporary name, flushed
// and then renamed into place, so a name of this form always holds a whole
// backup; a temporary file left by a crash is never listed and is removed.
//
// Two families of kinds:
// - rolling copies of the notebook itself (at start, every 10 minutes while it
//   changes, before an import, a reset or a restore): the newest 10 are kept,
//   and the newest of each day for 14 days; a copy taken before an import, a
//   reset or a restore is kept 14 days in any case. The store still holds what
//   they copy, so they give way when writing one would leave the store too
//   little room on the disk for its saves;
// - copies of a version the app would otherwise drop (a stored value start-up
//   could not use, the version another program wrote, the unsaved version of
//   this window): kept 30 days, and the newest of each kind until a newer one
//   comes, whatever its age. They are the only place their text lives, so they
//   take what room there is.
// A person may remove any backup (remove()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/task_queue.h"

namespace backup {

// The backup folder's name inside the data folder.
inline constexpr std::string_view kFolder = "backups";
// The room a copy of the notebook leaves free for the store on top of its
// database's size, for the notebook to grow.
inline constexpr std::uint64_t kRoomMargin = 16 << 20;

enum class Kind { start, automatic, import, reset, restore, unusable, other, unsaved };

// The kind's name in file names and for the page: "start", "auto", "import",
// "reset", "restore", "unusable", "other", "unsaved".
std::string_view kindName(Kind kind);
std::optional<Kind> kindFromName(std::string_view name);
// Rolling copies of the notebook, as opposed to kept copies of other versions.
bool isRolling(Kind kind);
// The rolling copies taken before the notebook is replaced (import, reset,
// restore): the way back from that replace.
bool isBeforeReplace(Kind kind);

struct Entry {
  std::string name;       // the file's name in the folder
  std::int64_t time = 0;  // milliseconds since 1970-01-01 UTC
  Kind kind = Kind::start;
  std::size_t pages = 0;
  std::uint64_t digest = 0;
  std::uint64_t size = 0;  // bytes; from the file when listed
  // The folder that holds the file when it is not the backup folder (an
  // unsaved copy that went elsewhere); empty otherwise.
  std::string folder;
};

// The file name for a backup of `kind` at `time`, with `pages` and `digest`.
std::string fileName(std::int64_t time, Kind kind, std::size_t pages, std::uint64_t digest);
// What a file name says, or nothing when it is not a backup's name.
std::optional<Entry> parseName(std::string_view name);

// The number of members of the object `pages` in the JSON text, or 0 when the
// text has none (or is no JSON). Reads without building the document, so it
// copes with any size and depth.
std::size_t countPages(std::string_view text);
// A 64-bit digest of the text (util::digest64).
std::uint64_t digestOf(std::string_view text);

// Writes `text` into `folder` (made if missing, with its parent: the data
// folder may have been deleted meanwhile) as a backup of `kind` taken at
// `time`. On failure nothing is left under a backup's name; the error is the
// system's text.
util::Result<Entry> write(const std::string& folder, std::string_view text, Kind kind,
                          std::int64_t time);
// The backups in `folder`, newest first. A folder that is missing has none.
std::vector<Entry> list(const std::string& folder);
// A backup's text. `name` must be a backup's name listed in `folder`.
util::Result<std::string> read(const std::string& folder, std::string_view name);
// Removes the backup `name` from `folder`. Fails with texts::kNoSuchBackup
// for a name that is not a backup's (so nothing outside the folder, nor a file
// of another kind in it, is ever removed) or that is not there.
util::Status remove(const std::string& folder, std::string_view name);
// Of `entries`, the backups that the rules no longer keep at `now`. Rolling
// ones: all but the newest 10, the newest of each of the last 14 days (local
// days, today included) and those taken before a replace in the last 14
// days. Kept copies: those older than 30 days that are not the newest of
// their kind.
std::vector<std::string> expired(std::vector<Entry> entries, std::int64_t now);
// Removes the expired backups and any temporary file left by a write that
// never finished.
void prune(const std::string& folder, std::int64_t now);

std::int64_t nowMs();

// An unsaved copy that an earlier run left in a spare folder (see
// Hooks::elsewhere), and where it is now: the backup it became in the backup
// folder, or why it stays where it was.
struct Found {
  std::string path;
  util::Result<Entry> moved;
};
// Moves the unsaved copies in the `elsewhere` folders into `folder`: each is
// written there under the same name, then removed where it was (with its
// folder, once empty). A spare folder that is not this user's alone is
// left unread.
std::vector<Found> gather(const std::string& folder, const std::vector<std::string>& elsewhere);

// Writes backups on a task queue of its own, one at a time in the order they
// were asked for, so that no file work ever holds up the window or the
// page's calls, and takes automatic backups while the notebook changes.
class Backups {
 public:
  struct Hooks {
    // The stored notebook's text (nothing when none is stored); called on
    // the backups' queue.
    std::function<util::Result<std::optional<std::string>>()> readNotebook;
    // Runs a task on the main thread.
    std::function<void(std::function<void()>)> post;
    // On the main thread after every backup, with the failure's text or, when
    // it was written, nothing.
    std::function<void(const std::optional<std::string>& problem)> written;
    // The bytes the store's database takes (nothing when unknown); called on
    // the backups' queue. A save may need as much again, for its journal.
    std::function<std::uint64_t()> storeSize;
    // Spare folders, in order, for a copy of the unsaved kind that the backup
    // folder cannot take: it goes into the first that takes it (made if
    // missing, inside a folder that exists, and only when it is this user's
    // alone), and its entry names that folder. Those words exist nowhere else.
    std::vector<std::string> elsewhere;
  };
  // The outcome of a backup that was asked for, on the main thread.
  using Done = std::function<void(const util::Result<Entry>&)>;

  // `interval`: the least time between two automatic backups. The queue's
  // first task removes what a write cut short by a crash left.
  Backups(std::string folder, Hooks hooks,
          std::chrono::milliseconds interval = std::chrono::minutes(10));
  // Finishes the backups asked for (not a pending automatic one), then stops.
  ~Backups();
  Backups(const Backups&) = delete;
  Backups& operator=(const Backups&) = delete;

  // Keeps `text` as a backup of `kind`. A rolling backup whose text equals the
  // newest backup's is not written again: that one is the outcome, or, for a
  // copy before a replace whose kind it is not, the same file under a name of
  // that kind (a second link to it, where the file system has them). A
  // rolling backup that would leave the store less free room than its
  // database's size and kRoomMargin fails with texts::kNoRoomForBackup.
  void keep(Kind kind, std::string text, Done done = nullptr);
  // Removes the backup `name` (see remove() above); `done` gets the outcome
  // on the main thread.
  void remove(std::string name, std::function<void(const util::Status&)> done);
  // The stored notebook changed: an automatic backup falls due `interval`
  // after the last backup of the notebook (one asked for meanwhile moves it on).
  void noteChange();

  const std::string& folder() const { return folder_; }
  // The failure of the latest backup, or nothing when it was written.
  std::optional<std::string> problem() const;

 private:
  void automatic();
  util::Result<Entry> perform(Kind kind, std::string_view text);
  util::Status roomFor(std::string_view text) const;
  util::Result<Entry> keepElsewhere(std::string_view text, std::int64_t now, const std::string& failure);
  void finish(const util::Result<Entry>& outcome, Done done);

  const std::string folder_;
  const Hooks hooks_;
  const std::chrono::milliseconds interval_;

  mutable std::mutex mutex_;
  bool stopping_ = false;
  bool changed_ = false;  // an automatic backup is waiting on the queue
  std::chrono::steady_clock::time_point lastOfNotebook_;
  std::optional<std::string> problem_;
  // Last: made when everything above is ready, and stopped, running what is
  // queued, before any of it goes.
  util::TaskQueue queue_;
};

}  // namespace backup
