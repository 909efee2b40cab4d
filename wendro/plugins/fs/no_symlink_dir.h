// Acting on resolved paths without passing a symbolic link: every open walks the path
// with the kernel told to refuse links (openat2 RESOLVE_NO_SYMLINKS, or component by
// component with O_NOFOLLOW where that call is missing). Errors are os error texts.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "wendro/core/result.h"

namespace wendro::plugins::fs {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

// Opens the absolute `path` with `flags` (O_CLOEXEC added) and `mode`, refusing every
// symbolic link on the way, the last component included.
Result<Fd> open_no_symlinks(const std::string& path, int flags, mode_t mode = 0);

// The error of a file call on a FIFO, socket or device.
inline constexpr const char* kNotAFileText =
    "not a regular file or directory: FIFOs, sockets and devices are not opened";

// As open_no_symlinks, for calls that read or write what they open: a FIFO, socket or
// device (whose reads and writes may wait for ever, and whose opening acts on a driver) is
// refused with kNotAFileText; the open itself never waits.
Result<Fd> open_file_no_symlinks(const std::string& path, int flags, mode_t mode = 0);

// The directory that holds the last component of `path`, opened as O_PATH, and that
// component's name. For "/" the directory is "/" and the name ".".
struct ParentAndName {
  Fd parent;
  std::string name;
};
Result<ParentAndName> open_parent(const std::string& path);

}  // namespace wendro::plugins::fs
