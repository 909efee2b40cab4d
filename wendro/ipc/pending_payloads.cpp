/*
 * Keeps payloads under random ids until each is taken once, with a running byte total that bounds
 * the store. One mutex guards the map, the total and the closed flag, which change together.
 */
#include "wendro/ipc/pending_payloads.h"

#include <array>

#include "wendro/page/page_key.h"

namespace wendro::ipc {

namespace {

std::uint64_t random_id() {
  std::array<std::uint8_t, 8> bytes{};
  // Without a random source the program could not have started (its key needs one).
  (void)page::fill_random(bytes, page::RandomSource::system());
  std::uint64_t id = 0;
  // The first byte ends up highest: 01 02 followed by six zero bytes gives 0x0102000000000000.
  for (auto b : bytes) id = (id << 8) | b;
  return id;
}

}  // namespace

PendingPayloads::PendingPayloads(std::size_t max_bytes, IdSource ids)
    : max_bytes_(max_bytes), ids_(ids ? std::move(ids) : IdSource(random_id)) {}

std::optional<std::uint64_t> PendingPayloads::store(Body payload, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // bytes_ never exceeds max_bytes_, so the subtraction cannot wrap, whereas a sum could. With a
  // limit of 100 and 70 held, 30 fits and 31 is refused.
  if (closed_ || bytes > max_bytes_ - bytes_) return std::nullopt;
  std::uint64_t id = ids_();
  while (payloads_.contains(id)) id = ids_();
  payloads_.emplace(id, Entry{std::move(payload), bytes});
  bytes_ += bytes;
  return id;
}

std::optional<Body> PendingPayloads::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = payloads_.find(id);
  if (it == payloads_.end()) return std::nullopt;
  Body payload = std::move(it->second.payload);
  // Gives back the count named at the store, read before the entry is erased.
  bytes_ -= it->second.bytes;
  payloads_.erase(it);
  return payload;
}

void PendingPayloads::close() {
  std::unordered_map<std::uint64_t, Entry> gone;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    bytes_ = 0;
    gone.swap(payloads_);
  }
  // The payloads are freed outside the lock.
}

std::size_t PendingPayloads::size() const {
  std::lock_guard lock(mutex_);
  return payloads_.size();
}

std::size_t PendingPayloads::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace wendro::ipc
