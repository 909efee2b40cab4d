#include "wendro/plugins/fs/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

Result<std::vector<DirectoryEntry>> directory_entries(int fd) {
  // A duplicate to read through: the stream takes it over, and closing the stream leaves
  // `fd` open. The duplicate shares its position with `fd`, so reading starts at the top.
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return make_error(last_os_error());
  DIR* stream = ::fdopendir(dup);
  if (!stream) {
    const std::string error = last_os_error();
    ::close(dup);
    return make_error(error);
  }
  ::rewinddir(stream);
  std::vector<DirectoryEntry> out;
  while (dirent* entry = ::readdir(stream)) {
    DirectoryEntry e;
    e.name = entry->d_name;
    if (e.name == "." || e.name == "..") continue;
    e.known = ::fstatat(::dirfd(stream), entry->d_name, &e.st, AT_SYMLINK_NOFOLLOW) == 0;
    out.push_back(std::move(e));
  }
  ::closedir(stream);
  return out;
}

Fd open_subdirectory(int fd, const std::string& name) {
  return Fd(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace wendro::plugins::fs
