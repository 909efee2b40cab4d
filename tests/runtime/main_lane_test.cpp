#include "wendro/runtime/main_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using wendro::runtime::MainLane;
using wendro::runtime::MainQueue;

void pump_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

void pump_idle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainLane, OnTheMainThreadWithNothingWaitingWorkRunsAtOnce) {
  MainQueue queue;
  MainLane lane(queue);
  bool ran = false;
  EXPECT_TRUE(lane.run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// The fault this lane exists for: work handed in on the main thread must not overtake
// work another thread handed in before it, even though the main thread could run it now.
TEST(MainLane, MainThreadWorkWaitsBehindWorkQueuedByAnotherThread) {
  MainQueue queue;
  MainLane lane(queue);
  std::vector<std::string> order;
  std::thread worker([&] { EXPECT_TRUE(lane.run([&] { order.push_back("worker"); })); });
  worker.join();
  EXPECT_TRUE(lane.run([&] { order.push_back("main"); }));
  EXPECT_TRUE(order.empty()) << "ran before the worker's work";
  pump_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"worker", "main"}));

  // Once the lane is empty again, main-thread work runs at once.
  EXPECT_TRUE(lane.run([&] { order.push_back("later"); }));
  EXPECT_EQ(order.back(), "later");
}

TEST(MainLane, WorkHandedInByRunningWorkRunsAfterIt) {
  MainQueue queue;
  MainLane lane(queue);
  std::vector<int> order;
  lane.run([&] {
    lane.run([&] { order.push_back(2); });
    order.push_back(1);
  });
  pump_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainLane, LanesDoNotWaitForEachOther) {
  MainQueue queue;
  MainLane busy(queue);
  MainLane idle(queue);
  bool busy_ran = false;
  std::thread worker([&] { busy.run([&] { busy_ran = true; }); });
  worker.join();
  bool idle_ran = false;
  idle.run([&] { idle_ran = true; });
  EXPECT_TRUE(idle_ran);
  EXPECT_FALSE(busy_ran);
  pump_until([&] { return busy_ran; });
  EXPECT_TRUE(busy_ran);
}

// Several threads and the main thread hand in work at once: each one's work runs in its
// own order, all of it on the main thread, and nothing is lost.
TEST(MainLane, KeepsEachThreadsOrderUnderContention) {
  MainQueue queue;
  MainLane lane(queue);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads + 1);
  std::atomic<int> off_main{0};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        lane.run([&, t, i] {
          if (!queue.is_main_thread()) ++off_main;
          seen[t].push_back(i);
        });
      }
      ++done;
    });
  }
  for (int i = 0; i < kEach; ++i) {
    lane.run([&, i] { seen[kThreads].push_back(i); });
    if (i % 64 == 0) g_main_context_iteration(nullptr, FALSE);
  }
  for (auto& w : workers) w.join();
  pump_until([&] {
    for (const auto& s : seen)
      if (s.size() != kEach) return false;
    return true;
  });
  EXPECT_EQ(off_main.load(), 0);
  for (int t = 0; t <= kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MainLane, NothingRunsOnceTheQueueIsClosed) {
  MainQueue queue;
  MainLane lane(queue);
  bool ran = false;
  std::thread worker([&] { EXPECT_TRUE(lane.run([&] { ran = true; })); });
  worker.join();
  queue.close();
  EXPECT_FALSE(lane.run([&] { ran = true; }));
  bool refused = false;
  std::thread late([&] { refused = !lane.run([&] { ran = true; }); });
  late.join();
  EXPECT_TRUE(refused);
  pump_idle();
  EXPECT_FALSE(ran);
}

}  // namespace
