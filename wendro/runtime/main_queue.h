// Hands work to the event loop's main thread, in the order it was posted.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace wendro::runtime {

class MainQueue {
 public:
  // The thread that creates the queue is recorded as the main thread;
  // `context` is the GLib main context the event loop runs (the default one).
  explicit MainQueue(GMainContext* context = nullptr);
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Records the calling thread as the main thread (start-up does this before the loop runs).
  void set_main_thread() { main_thread_ = std::this_thread::get_id(); }

  // Queues `work` to run on the main thread. Returns false, and drops `work`,
  // once the queue is closed because the event loop has ended.
  bool post(std::function<void()> work);
  // Runs `work` at once on the main thread, else queues it. Same result as post.
  bool run_or_post(std::function<void()> work);
  // Called when the event loop ends: later posts fail.
  void close();
  bool closed() const;

  struct Shared;  // the queue's state, shared with the idle source that drains it

 private:
  std::shared_ptr<Shared> shared_;
  std::thread::id main_thread_;
};

}  // namespace wendro::runtime
