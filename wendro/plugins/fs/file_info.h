// FileInfo, as the page API's stat, lstat and fstat answer it: {isFile, isDirectory,
// isSymlink, size, mtime, atime, birthtime (milliseconds since the epoch, null when the
// file system does not keep it), readonly, fileAttributes (null), dev, ino, mode, nlink,
// uid, gid, rdev, blksize, blocks}.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"

namespace wendro::plugins::fs {

// Of `name` in the directory `dir_fd` (the link itself for a link); of `dir_fd` itself
// when `name` is empty.
Result<nlohmann::json> file_info_at(int dir_fd, const std::string& name);

}  // namespace wendro::plugins::fs
