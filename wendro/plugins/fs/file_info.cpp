/*
 * Asks statx for one entry and lays the answer out as the JSON object that the stat, lstat and
 * fstat commands return.
 */
#include "wendro/plugins/fs/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

namespace {

// Cuts off what is below a millisecond: 1 s and 999999999 ns give 1999.
nlohmann::json millis(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

Result<nlohmann::json> file_info_at(int dir_fd, const std::string& name) {
  struct statx st {};
  // With an empty name the descriptor itself is examined and may be any open file, which is how
  // FileHandle::stat uses it.
  const int flags = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (::statx(dir_fd, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return make_error(last_os_error());
  }
  const mode_t mode = st.stx_mode;
  // statx succeeds even when it has no birth time, and only stx_mask tells. `readonly` means that
  // nobody has a write bit, not that this process may not write.
  nlohmann::json info = {
      {"isFile", S_ISREG(mode)},
      {"isDirectory", S_ISDIR(mode)},
      {"isSymlink", S_ISLNK(mode)},
      {"size", st.stx_size},
      {"mtime", millis(st.stx_mtime)},
      {"atime", millis(st.stx_atime)},
      {"birthtime", (st.stx_mask & STATX_BTIME) ? millis(st.stx_btime) : nlohmann::json()},
      {"readonly", (mode & 0222) == 0},
      {"fileAttributes", nullptr},
      {"dev", static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor))},
      {"ino", st.stx_ino},
      {"mode", mode},
      {"nlink", st.stx_nlink},
      {"uid", st.stx_uid},
      {"gid", st.stx_gid},
      {"rdev", static_cast<std::uint64_t>(makedev(st.stx_rdev_major, st.stx_rdev_minor))},
      {"blksize", st.stx_blksize},
      {"blocks", st.stx_blocks},
  };
  return info;
}

}  // namespace wendro::plugins::fs
