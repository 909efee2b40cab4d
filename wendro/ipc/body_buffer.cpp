/*
 * Collects a body in one contiguous block that starts on the heap and moves to an anonymous
 * mapping once it is large. A writer calls `prepare` for room, fills it, then calls `commit` with
 * the count written. `capacity_` leaves out the padding, which every allocation adds on top.
 */
#include "wendro/ipc/body_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace wendro::ipc {

namespace {
// Up to this capacity the buffer is ordinary heap memory (a short body costs no mapping).
constexpr std::size_t kHeapLimit = std::size_t{256} << 10;
constexpr std::size_t kFirstBodyCapacity = 4096 - kBodyPadding;
}  // namespace

BodyBuffer::~BodyBuffer() {
  if (!data_) return;
  if (mapped_) {
    // The length must be the one mapped, padding included.
    munmap(data_, capacity_ + kBodyPadding);
  } else {
    std::free(data_);
  }
}

bool BodyBuffer::grow(std::size_t wanted) {
  std::size_t capacity = capacity_ ? capacity_ : kFirstBodyCapacity;
  while (capacity < wanted) {
    if (capacity > (SIZE_MAX - kBodyPadding) / 2) return false;
    // Doubling includes the padding, so whole allocations run 4096, 8192, 16384 and so on.
    capacity = (capacity + kBodyPadding) * 2 - kBodyPadding;
  }
  const std::size_t bytes = capacity + kBodyPadding;
  // Capacity only rises, so a mapped buffer does not come back to this branch. On failure in any
  // branch the old block and its contents remain in place.
  if (capacity <= kHeapLimit) {
    auto* p = static_cast<std::uint8_t*>(std::realloc(data_, bytes));
    if (!p) return false;
    data_ = p;
  } else if (mapped_) {
    void* p = mremap(data_, capacity_ + kBodyPadding, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(p);
  } else {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    // Only committed bytes are copied; `commit` writes the padding afresh.
    if (size_) std::memcpy(p, data_, size_);
    std::free(data_);
    data_ = static_cast<std::uint8_t*>(p);
    mapped_ = true;
  }
  capacity_ = capacity;
  return true;
}

// The returned pointer holds until a later `prepare` has to grow the block, which may move it.
std::uint8_t* BodyBuffer::prepare(std::size_t n) {
  if (n > SIZE_MAX - kBodyPadding - size_) return nullptr;
  if (size_ + n > capacity_ && !grow(size_ + n)) return nullptr;
  return data_ + size_;
}

void BodyBuffer::commit(std::size_t n) {
  size_ = std::min(size_ + n, capacity_);
  // Zeros always follow the data, and they fit even at full capacity because of the extra padding.
  std::memset(data_ + size_, 0, kBodyPadding);
}

}  // namespace wendro::ipc
