#include "wendro/ipc/pending_payloads.h"

namespace wendro::ipc {

std::uint32_t PendingPayloads::store(Body payload) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  payloads_.insert_or_assign(id, std::move(payload));
  return id;
}

std::optional<Body> PendingPayloads::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = payloads_.find(id);
  if (it == payloads_.end()) return std::nullopt;
  Body payload = std::move(it->second);
  payloads_.erase(it);
  return payload;
}

std::size_t PendingPayloads::size() const {
  std::lock_guard lock(mutex_);
  return payloads_.size();
}

}  // namespace wendro::ipc
