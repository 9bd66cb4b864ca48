// What the program keeps for the life of the process: the lock on the
// notebook, the store and its backups, released in the one order that keeps
// the notebook safe.
#pragma once

#include <atomic>
#include <memory>

#include "backup/backups.h"
#include "main/kept.h"
#include "main/notebook_parts.h"
#include "main/notebook_text.h"
#include "store/store.h"
#include "util/task_queue.h"

namespace app {

// The claim takes the lock; the set-up step opens the store, reads what the
// shell keeps in it and starts the backups. Any of them may be missing (a
// folder that cannot be locked, a start that failed).
struct Services {
  std::unique_ptr<store::NotebookLock> lock;
  std::unique_ptr<store::StoreState> store;
  std::unique_ptr<backup::Backups> backups;
  // What the shell keeps from one run to the next, in the store.
  std::unique_ptr<Kept> kept;
  // Slow work that no call of the page waits for (a compile, the removal of
  // unused pictures), on a thread of its own: it holds up none of them.
  std::unique_ptr<util::TaskQueue> aside;
  // The last copy of unsaved words was written nowhere, and no save has
  // stored them since.
  std::atomic<bool> wordsLost = false;
  // The text the last save stored, for the next save's patch (the commands'
  // thread alone uses it).
  SavedNotebook saved;
  // The page's read of the notebook in parts (the same thread).
  NotebookRead reading;

  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The backups stop and finish the last one asked for (their queue reads
  // the store), then the store closes, and only then goes the lock: until
  // then no other process opens the notebook or tidies its backup folder.
  ~Services() {
    aside.reset();
    kept.reset();
    backups.reset();
    store.reset();
    lock.reset();
  }
};

}  // namespace app
