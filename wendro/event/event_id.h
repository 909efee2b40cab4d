// Event ids: one counter per process, shared by every kind of listener.
#pragma once

#include <atomic>
#include <cstdint>

namespace wendro::event {

using EventId = std::uint32_t;

// Hands out ids from 0 upwards; safe to call from any thread.
class EventIdCounter {
 public:
  EventId next() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<EventId> next_{0};
};

// The process's counter.
EventIdCounter& process_event_ids();

}  // namespace wendro::event
