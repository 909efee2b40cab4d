// Channel payloads too large for an inline script, kept until the page fetches them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "wendro/ipc/command_call.h"

namespace wendro::ipc {

// Payload ids come from one counter that starts at 0, grows by one for every stored
// payload whatever the channel, and wraps at the 32-bit limit. Thread-safe.
class PendingPayloads {
 public:
  // Stores `payload` under the next id and returns the id.
  std::uint32_t store(Body payload);
  // Removes and returns the payload stored under `id`; none on a second take.
  std::optional<Body> take(std::uint32_t id);
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Body> payloads_;
};

}  // namespace wendro::ipc
