#include "wendro/plugins/single_instance/bus_thread.h"

namespace wendro::plugins {

BusThread::BusThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

BusThread::~BusThread() {
  stop();
}

void BusThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([context = context_.get(), loop = loop_.get()] {
    ThreadDefaultContext as_default(context);
    g_main_loop_run(loop);
  });
}

void BusThread::stop() {
  if (!thread_.joinable()) return;
  // Quitting through the context itself cannot be lost if the loop has not started yet.
  g_main_context_invoke(
      context_.get(),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_.get());
  thread_.join();
}

}  // namespace wendro::plugins
