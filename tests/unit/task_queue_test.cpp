// The task queue: its order, what it runs when it stops, and tasks queued
// for later.
#include "util/task_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = util::TaskQueue::Clock;

// What the tasks did, in order, from the queue's thread.
class Log {
 public:
  void add(std::string what) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(std::move(what));
    thread_ = std::this_thread::get_id();
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
  std::thread::id thread_;
};

TEST(TaskQueue, RunsTasksInOrderOnItsThreadAndFinishesThemWhenStopped) {
  Log log;
  std::vector<std::string> expected;
  {
    util::TaskQueue queue;
    std::promise<void> gate;
    queue.push([opened = gate.get_future().share()] { opened.wait(); });
    for (int i = 0; i < 100; ++i) {
      queue.push([&log, i] { log.add(std::to_string(i)); });
      expected.push_back(std::to_string(i));
    }
    gate.set_value();
  }  // stopped while most are still queued: they all run first
  EXPECT_EQ(log.entries(), expected);
  EXPECT_NE(log.thread(), std::this_thread::get_id());
}

TEST(TaskQueue, ATaskForLaterRunsWhenDueBehindThoseQueuedBeforeAndNeverEarly) {
  Log log;
  const Clock::time_point start = Clock::now();
  Clock::time_point laterRan;
  std::promise<void> laterDone;
  {
    util::TaskQueue queue;
    // Not due when the queue stops: dropped, and the stop does not wait for it.
    queue.pushAt(start + 1h, [&log] { log.add("never"); });
    queue.pushAt(start + 300ms, [&] {
      laterRan = Clock::now();
      log.add("later");
      laterDone.set_value();
    });
    // "due" falls due while "busy" runs, after "queued" was queued: it runs
    // behind it.
    queue.push([&log] {
      std::this_thread::sleep_for(150ms);
      log.add("busy");
    });
    queue.pushAt(start + 50ms, [&log] { log.add("due"); });
    queue.pushAt(start + 50ms, [&log] { log.add("due too"); });
    queue.push([&log] { log.add("queued"); });
    ASSERT_EQ(laterDone.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"busy", "queued", "due", "due too", "later"}));
  EXPECT_GE(laterRan - start, 300ms);
}

}  // namespace
