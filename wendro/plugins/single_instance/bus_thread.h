// A thread of its own that runs a main loop over a private main context. Bus objects
// exported while that context is the thread-default one are served on this thread.
#pragma once

#include <glib.h>

#include <thread>

#include "wendro/core/handle.h"

namespace wendro::plugins {

class BusThread {
 public:
  BusThread();
  ~BusThread();  // stops the loop and joins the thread
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  GMainContext* context() const { return context_.get(); }
  // Starts the thread; it runs the loop until stop().
  void start();
  // Ends the loop after the work in hand and waits for the thread. Idempotent.
  void stop();

 private:
  CHandle<GMainContext, g_main_context_unref> context_;
  CHandle<GMainLoop, g_main_loop_unref> loop_;
  std::thread thread_;
};

// Makes `context` the calling thread's default main context while it lives.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace wendro::plugins
