// Acting on resolved paths without passing a symbolic link: every open walks the path
// with the kernel told to refuse links (openat2 RESOLVE_NO_SYMLINKS, or component by
// component with O_NOFOLLOW where that call is missing). Errors are os error texts.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "wendro/core/fd.h"
#include "wendro/core/result.h"

namespace wendro::plugins::fs {

using wendro::Fd;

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
