#include "wendro/runtime/main_lane.h"

#include <deque>
#include <mutex>

namespace wendro::runtime {

struct MainLane::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  // A drain is posted to the queue and has not yet found the lane empty.
  bool scheduled = false;
  // Work of the lane runs right now on the main thread (set and read there only).
  bool running = false;
};

namespace {

// Runs the lane's waiting work in order; work handed in meanwhile, from any thread, joins
// the same pass.
void drain_lane(const std::shared_ptr<MainLane::Shared>& shared) {
  shared->running = true;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->items.empty()) {
        shared->scheduled = false;
        break;
      }
      work = std::move(shared->items.front());
      shared->items.pop_front();
    }
    work();
  }
  shared->running = false;
}

}  // namespace

MainLane::MainLane(MainQueue& queue) : queue_(queue), shared_(std::make_shared<Shared>()) {}

MainLane::~MainLane() {
  std::lock_guard lock(shared_->mutex);
  shared_->items.clear();
}

bool MainLane::run(std::function<void()> work) {
  const bool on_main = queue_.is_main_thread();
  {
    std::unique_lock lock(shared_->mutex);
    if (on_main && !shared_->scheduled && !shared_->running) {
      // Nothing of this lane waits or runs: no reason to go through the loop.
      lock.unlock();
      if (queue_.closed()) return false;
      shared_->running = true;
      work();
      shared_->running = false;
      return true;
    }
    shared_->items.push_back(std::move(work));
    if (shared_->scheduled) return !queue_.closed();
    shared_->scheduled = true;
  }
  if (queue_.post([shared = shared_] { drain_lane(shared); })) return true;
  std::lock_guard lock(shared_->mutex);
  shared_->items.clear();
  shared_->scheduled = false;
  return false;
}

}  // namespace wendro::runtime
