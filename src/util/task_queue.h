// TaskQueue: one thread of its own that runs tasks one at a time, in the order
// they were queued, so that slow work (a database write, a backup file) never
// holds up the thread that queues it. A task may also be queued for later: it
// joins the others when its time comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace util {

class TaskQueue {
 public:
  using Clock = std::chrono::steady_clock;

  TaskQueue() : thread_([this] { run(); }) {}

  // Runs every task still queued, then stops: nothing queued is dropped, but
  // for a task queued for later whose time has not come.
  ~TaskQueue() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues `task`; may be called from any thread. A task must not throw.
  void push(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  // Queues `task` to run once `at` has come, after the tasks queued before
  // then; tasks due at the same time run in the order they were queued. Any
  // thread.
  void pushAt(Clock::time_point at, std::function<void()> task) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      later_.emplace(at, std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      while (!later_.empty() && later_.begin()->first <= now) {
        tasks_.push_back(std::move(later_.begin()->second));
        later_.erase(later_.begin());
      }
      if (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        hold.unlock();
        task();
        task = nullptr;  // what it holds goes now, not with the next task
        hold.lock();
        continue;
      }
      if (stopping_) return;  // and nothing left that is due
      if (later_.empty()) wake_.wait(hold);
      else wake_.wait_until(hold, later_.begin()->first);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::multimap<Clock::time_point, std::function<void()>> later_;  // by when they are due
  bool stopping_ = false;
  std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace util
