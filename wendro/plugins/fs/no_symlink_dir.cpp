#include "wendro/plugins/fs/no_symlink_dir.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "wendro/plugins/fs/kernel_path.h"
#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

namespace {

std::atomic<bool> openat2_missing{false};

// Component by component from "/": each directory opened with O_NOFOLLOW, so a link
// anywhere fails with ELOOP or ENOTDIR.
int open_walk(const std::string& path, int flags, mode_t mode) {
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  size_t i = 1;
  while (true) {
    size_t end = path.find('/', i);
    const bool last = end == std::string::npos;
    const std::string part = path.substr(i, last ? std::string::npos : end - i);
    if (part.empty() && last) {  // the path is "/"
      const int fd = ::openat(dir, ".", flags | O_CLOEXEC, mode);
      const int saved = errno;
      ::close(dir);
      errno = saved;
      return fd;
    }
    const int next =
        last ? ::openat(dir, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
             : ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(dir);
    errno = saved;
    if (next < 0 || last) return next;
    dir = next;
    i = end + 1;
  }
}

}  // namespace

namespace {

// Every open is made without waiting (a FIFO without its other end would hold the worker
// for ever: a read then finds the end at once, a write fails with ENXIO), then the
// descriptor is made blocking again unless the caller asked otherwise.
Result<Fd> blocking_again(Fd fd, int asked_flags) {
  if (!(asked_flags & (O_NONBLOCK | O_PATH))) {
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) {
      return make_error(last_os_error());
    }
  }
  return fd;
}

// Opens without waiting (O_NONBLOCK added unless O_PATH is asked), refusing links.
Result<Fd> open_without_waiting(const std::string& path, int asked_flags, mode_t mode) {
  if (path.empty() || path.front() != '/') return make_error(os_error_text(EINVAL));
  const int flags = asked_flags | ((asked_flags & O_PATH) ? 0 : O_NONBLOCK);
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0) return Fd(static_cast<int>(fd));
    if (errno != ENOSYS && errno != EPERM) return make_error(last_os_error());
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  int fd;
  do {
    fd = open_walk(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(last_os_error());
  return Fd(fd);
}

}  // namespace

Result<Fd> open_no_symlinks(const std::string& path, int flags, mode_t mode) {
  auto fd = open_without_waiting(path, flags, mode);
  if (!fd) return fd;
  return blocking_again(std::move(fd).value(), flags);
}

Result<Fd> open_file_no_symlinks(const std::string& path, int flags, mode_t mode) {
  auto fd = open_without_waiting(path, flags, mode);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return make_error(last_os_error());
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return make_error(kNotAFileText);
  return blocking_again(std::move(fd).value(), flags);
}

Result<ParentAndName> open_parent(const std::string& path) {
  auto [parent, name] = split_last(path);
  auto dir = open_no_symlinks(parent, O_PATH | O_DIRECTORY);
  if (!dir) return make_error(dir.error());
  return ParentAndName{std::move(dir).value(), name.empty() ? std::string(".") : name};
}

}  // namespace wendro::plugins::fs
