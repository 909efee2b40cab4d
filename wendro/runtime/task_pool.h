// The asynchronous task run time: a fixed pool of worker threads running detached tasks.
//
//   pool.spawn([] { ... });                           // on the next free worker
//   pool.spawn_after(100ms, [] { ... });              // no worker is held while it waits
//   pool.spawn_in_lane("printer", [] { ... });        // at most kLaneWorkers at once
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wendro::runtime {

class TaskPool {
 public:
  // The most workers the tasks of one lane hold at once.
  static constexpr unsigned kLaneWorkers = 1;

  // `workers` 0 means one per processor, at least 4 (tasks may block their worker).
  explicit TaskPool(unsigned workers = 0);
  // Finishes the queued tasks, then joins the workers; tasks still waiting for their time
  // are dropped.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `task` on some worker; the caller keeps no handle of it.
  void spawn(std::function<void()> task);
  // Starts `task` once `delay` has passed; it holds no worker while it waits.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
  // For work that waits on the outside world for as long as it takes (a printer query, a
  // desktop service on the bus): the tasks of one lane hold at most kLaneWorkers workers at
  // once and the others wait in the lane's queue, in order, without a worker. So no page
  // can hold every worker with such calls, and other calls go on.
  void spawn_in_lane(std::string_view lane, std::function<void()> task);

  unsigned worker_count() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Lane {
    unsigned running = 0;
    std::deque<std::function<void()>> waiting;
  };
  void work();
  std::function<void()> in_lane(std::string lane, std::function<void()> task);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_;
  std::map<std::string, Lane, std::less<>> lanes_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace wendro::runtime
