// One ordered lane of work for the main thread, for one receiver (a web view): work runs
// on the main thread in the order it was handed in, whatever thread handed it in.
//
// Work handed in on the main thread while nothing of the lane is waiting runs at once,
// without a trip through the event loop; otherwise it waits behind the lane's earlier work,
// so it never overtakes work that another thread handed in before it. Lanes share the
// MainQueue but are independent of each other: a lane's work may run before work of
// another lane or of the queue itself that was posted earlier.
#pragma once

#include <functional>
#include <memory>

#include "wendro/runtime/main_queue.h"

namespace wendro::runtime {

class MainLane {
 public:
  // `queue` must outlive the lane and every copy of work it has posted.
  explicit MainLane(MainQueue& queue);
  ~MainLane();
  MainLane(const MainLane&) = delete;
  MainLane& operator=(const MainLane&) = delete;

  // Runs `work` on the main thread after all work handed in before it; callable from any
  // thread. Returns false, and drops `work`, once the queue is closed.
  bool run(std::function<void()> work);

  struct Shared;

 private:
  MainQueue& queue_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace wendro::runtime
