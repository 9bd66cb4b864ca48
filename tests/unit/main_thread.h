// Runs tasks posted from other threads, as the program's main thread does.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class MainThread {
 public:
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs posted tasks until `done()` holds, for at most 10 s.
  template <class Condition>
  bool runUntil(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::vector<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        now.swap(tasks_);
      }
      for (auto& task : now) task();
      std::this_thread::yield();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};
