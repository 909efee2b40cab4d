// The buffer a request body is read into. It grows without copying and re-faulting what it
// already holds: beyond a small size it lives in its own memory mapping, which grows by
// remapping its pages. Its text is always followed by kBodyPadding zero bytes, so that a
// JSON reader that reads ahead may read it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wendro::ipc {

inline constexpr std::size_t kBodyPadding = 64;

class BodyBuffer {
 public:
  BodyBuffer() = default;
  ~BodyBuffer();
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  // Room for `n` more bytes after the held ones; write there, then commit what was written.
  // Null when no memory could be had.
  std::uint8_t* prepare(std::size_t n);
  void commit(std::size_t n);

  std::size_t size() const { return size_; }
  // Bytes that fit after the held ones without growing, and where they go.
  std::size_t room() const { return capacity_ - size_; }
  std::uint8_t* data_end() { return data_ + size_; }
  const std::uint8_t* data() const { return data_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  bool grow(std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes usable before the padding
  bool mapped_ = false;
};

}  // namespace wendro::ipc
