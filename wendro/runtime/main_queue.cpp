/*
 * Carries closures from other threads to a GLib main context through a mutex-guarded deque.
 * Posting into an empty deque attaches one idle source, whose callback runs items until the deque
 * is empty and then removes the source. The state lives behind a shared_ptr that each source also
 * holds, so a source still pending after the queue is destroyed finds valid memory.
 */
#include "wendro/runtime/main_queue.h"

#include <deque>

namespace wendro::runtime {

struct MainQueue::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool closed = false;
  GMainContext* context = nullptr;
};

namespace {

// One idle source drains every queued item in order; items posted while it
// drains run in the same pass, so the order across threads stays the posting order.
gboolean drain_queue(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<MainQueue::Shared>*>(data);
  auto& shared = **holder;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(shared.mutex);
      // Emptiness is tested under the same lock that post takes, so an item is either seen here or
      // its post finds the deque empty and attaches a new source.
      if (shared.items.empty()) break;
      work = std::move(shared.items.front());
      shared.items.pop_front();
    }
    // Runs unlocked, since work may itself call post or close, and the mutex is not recursive.
    work();
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  delete static_cast<std::shared_ptr<MainQueue::Shared>*>(data);
}

}  // namespace

MainQueue::MainQueue(GMainContext* context)
    : shared_(std::make_shared<Shared>()), main_thread_(std::this_thread::get_id()) {
  shared_->context =
      context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default());
}

MainQueue::~MainQueue() {
  close();
  g_main_context_unref(shared_->context);
}

bool MainQueue::post(std::function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return false;
    schedule = shared_->items.empty();
    shared_->items.push_back(std::move(work));
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns this heap copy; release deletes it when GLib destroys the source, even if
    // the callback never ran.
    g_source_set_callback(source, drain_queue, new std::shared_ptr<Shared>(shared_), release);
    g_source_attach(source, shared_->context);
    g_source_unref(source);
  }
  return true;
}

bool MainQueue::run_or_post(std::function<void()> work) {
  if (is_main_thread()) {
    // Work run directly here goes ahead of items still queued.
    if (closed()) return false;
    work();
    return true;
  }
  return post(std::move(work));
}

void MainQueue::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->items.clear();
}

bool MainQueue::closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

}  // namespace wendro::runtime
