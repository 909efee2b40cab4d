// Answers and channel messages too large for an inline script, kept for one document until
// its page fetches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "wendro/host/command_call.h"
#include "wendro/ipc/ipc_limits.h"

namespace wendro::ipc {

// The store of one document. Ids are 64 random bits, so that no page can guess another's
// ids; a page only ever fetches from its own document's store. Thread-safe.
class PendingPayloads {
 public:
  using IdSource = std::function<std::uint64_t()>;
  // Ids from the system's random source unless `ids` is given (tests).
  explicit PendingPayloads(std::size_t max_bytes = kMaxStoredAnswerBytes, IdSource ids = {});

  // Stores `payload`, which counts `bytes` against the limit, and returns its id; none
  // when the limit would be passed or the store is closed.
  std::optional<std::uint64_t> store(Body payload, std::size_t bytes);
  // Removes and returns the payload stored under `id`; none on a second take.
  std::optional<Body> take(std::uint64_t id);
  // Drops every payload; later stores are refused. For a document that has gone.
  void close();

  std::size_t size() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    Body payload;
    std::size_t bytes = 0;
  };
  const std::size_t max_bytes_;
  IdSource ids_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> payloads_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace wendro::ipc
