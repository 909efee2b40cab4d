// The permission bits an entry that a page makes may get.
//
// A page never makes something that runs: no file it writes is executable, and nothing it
// makes is set-user-id, set-group-id or sticky. The process umask applies afterwards, when
// the kernel makes the entry.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace wendro::plugins::fs {

// A file's mode as a page asks for it: its read and write bits only.
constexpr mode_t page_file_mode(std::uint32_t mode) {
  return static_cast<mode_t>(mode & 0666);
}

// A directory's mode as a page asks for it: its permission bits only.
constexpr mode_t page_directory_mode(std::uint32_t mode) {
  return static_cast<mode_t>(mode & 0777);
}

}  // namespace wendro::plugins::fs
