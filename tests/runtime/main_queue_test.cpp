/*
 * Checks that work posted from another thread runs on the main thread in the order sent, and that
 * a closed queue drops or refuses it. Posted work waits for the GLib default main context, so the
 * tests iterate that context themselves.
 */
#include "wendro/runtime/main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs the default main context until `done` or the time limit.
void pump_until(const std::function<bool()>& done) {
  // The iterations do not block, so the five-second limit holds even when no work arrives.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, WorkFromOtherThreadsRunsOnTheMainThreadInOrderSent) {
  wendro::runtime::MainQueue queue;
  std::vector<int> order;
  std::vector<bool> on_main;
  std::thread sender([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(queue.post([&, i] {
        order.push_back(i);
        on_main.push_back(queue.is_main_thread());
      }));
  });
  // Joining before pumping means all 100 items are queued by then, and the vectors are only
  // touched by this thread.
  sender.join();
  pump_until([&] { return order.size() == 100; });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (bool m : on_main) EXPECT_TRUE(m);
}

TEST(MainQueue, OnTheMainThreadWorkRunsAtOnce) {
  wendro::runtime::MainQueue queue;
  bool ran = false;
  EXPECT_TRUE(queue.run_or_post([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(MainQueue, NothingIsDeliveredOnceClosed) {
  wendro::runtime::MainQueue queue;
  bool ran = false;
  ASSERT_TRUE(queue.post([&] { ran = true; }));
  queue.close();  // the loop has ended: queued work is dropped, later work refused
  bool refused = false;
  std::thread sender([&] { refused = !queue.post([&] { ran = true; }); });
  sender.join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(queue.run_or_post([&] { ran = true; }));
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
