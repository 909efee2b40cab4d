/*
 * Checks how tasks share the worker threads: a lane runs its tasks one at a time and in order,
 * other work passes a blocked lane, and a delayed task leaves the worker free. Tasks are held at a
 * Gate or report through promises, and the test thread waits with time limits.
 */
#include "wendro/runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wendro::runtime::TaskPool;

// A gate that tasks wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  // Counts arrivals and is not lowered again, so it ends as the number of tasks that ever reached
  // the gate.
  std::atomic<int> waiting{0};
  void wait() {
    ++waiting;
    std::unique_lock lock(mutex);
    // The predicate lets a task that arrives after open() pass at once and ignores spurious
    // wakeups.
    opened_cv.wait(lock, [&] { return opened; });
  }
  void open() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex; otherwise a task between its check and its sleep could miss the
      // notification and wait on.
      opened = true;
    }
    opened_cv.notify_all();
  }
};

template <class T>
bool ready_within(std::future<T>& f, std::chrono::seconds limit = 20s) {
  return f.wait_for(limit) == std::future_status::ready;
}

TEST(TaskPool, ALaneHoldsOneWorkerAndTheOthersGoOn) {
  TaskPool pool(3);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 8; ++i) {
    // With three workers, eight blocking tasks would fill the pool if the lane did not hold them
    // to one worker, leaving two free.
    pool.spawn_in_lane("stuck", [&] {
      gate.wait();
      ++done;
    });
  }
  const auto started_by = std::chrono::steady_clock::now() + 20s;
  while (gate.waiting.load() == 0 && std::chrono::steady_clock::now() < started_by)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(gate.waiting.load(), 1);
  // Another lane and plain tasks still get workers while the first lane's task waits.
  std::promise<void> other_lane, plain;
  pool.spawn_in_lane("other", [&] { other_lane.set_value(); });
  pool.spawn([&] { plain.set_value(); });
  // Taking the future after the spawn is fine: the promise keeps a value that was set earlier.
  auto other_done = other_lane.get_future();
  auto plain_done = plain.get_future();
  EXPECT_TRUE(ready_within(other_done));
  EXPECT_TRUE(ready_within(plain_done));
  EXPECT_EQ(gate.waiting.load(), 1) << "only one task of the lane is on a worker";

  gate.open();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (done.load() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done.load(), 8) << "the waiting tasks of the lane run in turn";
  EXPECT_EQ(gate.waiting.load(), 8);
}

TEST(TaskPool, ALaneRunsItsTasksInOrder) {
  TaskPool pool(4);
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  for (int i = 0; i < 20; ++i) {
    pool.spawn_in_lane("ordered", [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      // The promise is fulfilled with the mutex held, so the test's own lock below also waits for
      // this last task to release it.
      if (i == 19) last.set_value();
    });
  }
  auto finished = last.get_future();
  ASSERT_TRUE(ready_within(finished));
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskPool, ADelayedTaskHoldsNoWorkerWhileItWaits) {
  // With a single worker, a task that slept out its delay there would keep the plain task waiting.
  TaskPool pool(1);
  const auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> delayed, later_delayed;
  std::promise<void> plain;
  pool.spawn_after(300ms, [&] { delayed.set_value(std::chrono::steady_clock::now()); });
  pool.spawn_after(600ms, [&] { later_delayed.set_value(std::chrono::steady_clock::now()); });
  pool.spawn([&] { plain.set_value(); });
  auto plain_done = plain.get_future();
  auto delayed_done = delayed.get_future();
  auto later_done = later_delayed.get_future();
  // The one worker takes the plain task at once, then the delayed ones when they are due.
  ASSERT_TRUE(ready_within(plain_done));
  // A wait of zero only polls: the plain task has finished while the 300 ms task is not yet due.
  EXPECT_EQ(delayed_done.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(ready_within(delayed_done));
  ASSERT_TRUE(ready_within(later_done));
  const auto first = delayed_done.get(), second = later_done.get();
  // `start` was taken before the spawns, so the full delay lies within the measured time. Only
  // lower bounds are checked, as a busy machine may run tasks late.
  EXPECT_GE(first - start, 300ms);
  EXPECT_GE(second - start, 600ms);
  EXPECT_LE(first, second);
}

}  // namespace
