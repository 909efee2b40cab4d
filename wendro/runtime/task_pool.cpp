/*
 * Runs closures on a fixed set of threads that share one mutex, one condition variable and three
 * stores: ready tasks, tasks keyed by due time, and named lanes. The workers move due tasks into
 * the ready deque themselves, so there is no timer thread. Lane tasks are wrapped so that each
 * one, on finishing, queues the next task of its lane or gives up its slot.
 */
#include "wendro/runtime/task_pool.h"

#include <algorithm>

namespace wendro::runtime {

TaskPool::TaskPool(unsigned workers) {
  // hardware_concurrency may return 0 when the count is unknown; the minimum of 4 covers that too.
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  // Every idle worker may be waiting for a later time: one of them must look again.
  wake_.notify_all();
}

std::function<void()> TaskPool::in_lane(std::string lane, std::function<void()> task) {
  return [this, lane = std::move(lane), task = std::move(task)] {
    task();
    {
      std::lock_guard lock(mutex_);
      Lane& l = lanes_[lane];
      if (l.waiting.empty()) {
        --l.running;
        if (l.running == 0) lanes_.erase(lane);
        return;
      }
      // The finished task hands its slot straight to the next, so running stays unchanged: with A
      // running and B waiting, it is 1 before and after B is queued.
      tasks_.push_back(in_lane(lane, std::move(l.waiting.front())));
      l.waiting.pop_front();
    }
    wake_.notify_one();
  };
}

void TaskPool::spawn_in_lane(std::string_view lane, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    auto it = lanes_.find(lane);
    if (it == lanes_.end()) it = lanes_.emplace(std::string(lane), Lane{}).first;
    if (it->second.running >= kLaneWorkers) {
      it->second.waiting.push_back(std::move(task));
      return;
    }
    ++it->second.running;
    // Calling in_lane with the mutex held is fine: it only builds the closure, which locks later,
    // when it runs.
    tasks_.push_back(in_lane(std::string(lane), std::move(task)));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!timed_.empty() && timed_.begin()->first <= now) {
          tasks_.push_back(std::move(timed_.begin()->second));
          timed_.erase(timed_.begin());
        }
        if (!tasks_.empty() || stopping_) break;
        if (timed_.empty())
          wake_.wait(lock);
        else
          wake_.wait_until(lock, timed_.begin()->first);
      }
      // On stopping, a worker leaves only once the ready deque is empty; timed tasks not yet due
      // stay behind.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      if (!tasks_.empty()) wake_.notify_one();  // more came due at once
    }
    task();
  }
}

}  // namespace wendro::runtime
