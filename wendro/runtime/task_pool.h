// The asynchronous task run time: a fixed pool of worker threads running detached tasks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wendro::runtime {

class TaskPool {
 public:
  // `workers` 0 means one per processor, at least 4 (tasks may block their worker).
  explicit TaskPool(unsigned workers = 0);
  ~TaskPool();  // finishes the queued tasks, then joins the workers
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `task` on some worker; the caller keeps no handle of it.
  void spawn(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace wendro::runtime
