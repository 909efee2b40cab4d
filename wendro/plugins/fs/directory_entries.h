// Listing a directory that is already open, without following links.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/plugins/fs/no_symlink_dir.h"

namespace wendro::plugins::fs {

struct DirectoryEntry {
  std::string name;
  struct stat st {};
  bool known = false;  // fstatat answered for it
  bool is_directory() const { return known && S_ISDIR(st.st_mode); }
};

// The entries of the directory open as `fd` ("." and ".." left out), each with what
// fstatat says of it, links not followed. The position of `fd` is not moved. Errors are
// os error texts.
Result<std::vector<DirectoryEntry>> directory_entries(int fd);

// The subdirectory `name` of the directory `fd`, opened without following a link; -1
// (errno set) when it cannot be.
Fd open_subdirectory(int fd, const std::string& name);

}  // namespace wendro::plugins::fs
