#include "wendro/plugins/log/rotating_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "wendro/core/os_error.h"

namespace wendro::plugins {

namespace {

// How often one flush follows a file that others keep replacing before it gives up.
constexpr int kReopenAttempts = 16;

Status errno_status(int err) {
  return make_error(os_error_text(err));
}

// The answers of a file system that has no locks at all (as opposed to a lock that failed).
bool locks_unsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::string path, std::uint64_t size_limit,
                                 std::size_t pending_limit, LockCall lock)
    : path_(std::move(path)),
      size_limit_(size_limit),
      pending_limit_(pending_limit),
      lock_(lock ? lock : &::flock) {}

RotatingLogFile::~RotatingLogFile() {
  close_descriptor();
}

Status RotatingLogFile::open_descriptor() {
  close_descriptor();
  int fd;
  do {
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno_status(errno);
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    close_descriptor();
    return errno_status(err);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

void RotatingLogFile::close_descriptor() {
  if (fd_ >= 0) ::close(fd_);  // closing also releases the lock
  fd_ = -1;
}

void RotatingLogFile::unlock() {
  if (fd_ >= 0 && locking_) lock_(fd_, LOCK_UN);
}

Status RotatingLogFile::lock_current_file() {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    if (fd_ < 0) {
      if (auto opened = open_descriptor(); !opened) return opened;
    }
    int locked = 0;
    while (locking_) {
      locked = lock_(fd_, LOCK_EX);
      if (locked == 0 || errno != EINTR) break;
    }
    if (locked != 0) {
      const int err = errno;
      if (locks_unsupported(err)) {
        locking_ = false;  // this file system has none: go on without
      } else {
        close_descriptor();
        return errno_status(err);
      }
    }
    struct stat held {
    }, at_path{};
    if (::fstat(fd_, &held) != 0) {
      const int err = errno;
      close_descriptor();
      return errno_status(err);
    }
    if (::stat(path_.c_str(), &at_path) == 0 && at_path.st_dev == held.st_dev &&
        at_path.st_ino == held.st_ino) {
      size_ = static_cast<std::uint64_t>(held.st_size);
      // A record begun in a file that is gone is written whole into this one.
      if (front_written_ > 0 && fragment_file_ != std::pair(held.st_dev, held.st_ino))
        front_written_ = 0;
      return {};
    }
    // Rotated or deleted by someone else since we opened it: follow the path.
    close_descriptor();
  }
  return make_error("the log file " + path_ + " keeps being replaced");
}

Status RotatingLogFile::rotate() {
  // The lock on the current file is held and it is the file at the path.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    close_descriptor();
    return errno_status(err);
  }
  close_descriptor();
  front_written_ = 0;  // the new file gets the whole of a record begun in the old one
  return lock_current_file();
}

Status RotatingLogFile::open() {
  if (auto locked = lock_current_file(); !locked) return locked;
  Status result;
  if (size_ >= size_limit_) result = rotate();
  unlock();
  return result;
}

void RotatingLogFile::append(std::string_view record) {
  pending_.append(record);
  record_sizes_.push_back(record.size());
}

void RotatingLogFile::trim_pending() {
  // A record partly in the file stays, so that its rest can follow.
  const std::size_t kept = front_written_ > 0 ? 1 : 0;
  while (record_sizes_.size() > kept + 1 && pending_.size() > pending_limit_) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kept; ++i) offset += record_sizes_[i];
    pending_.erase(offset, record_sizes_[kept]);
    record_sizes_.erase(record_sizes_.begin() + static_cast<std::ptrdiff_t>(kept));
    ++dropped_;
  }
}

void RotatingLogFile::consume(std::size_t written) {
  size_ += written;
  while (written > 0 && !record_sizes_.empty()) {
    const std::size_t rest = record_sizes_.front() - front_written_;
    if (rest <= written) {
      written -= rest;
      pending_.erase(0, record_sizes_.front());
      record_sizes_.pop_front();
      front_written_ = 0;
    } else {
      // A record partly written: its bytes stay pending whole, marked as begun in this file.
      front_written_ += written;
      written = 0;
      struct stat held {};
      if (::fstat(fd_, &held) == 0) fragment_file_ = {held.st_dev, held.st_ino};
    }
  }
}

Status RotatingLogFile::write_pending() {
  const std::size_t begin = front_written_;
  std::size_t done = begin;
  Status result;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = errno_status(errno);
      break;
    }
    if (n == 0) {
      result = make_error("failed to write whole buffer");
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // What reached the file stays there; the rest remains pending for the next flush.
  consume(done - begin);
  return result;
}

Status RotatingLogFile::flush() {
  Status result = flush_pending();
  if (!result) trim_pending();
  return result;
}

Status RotatingLogFile::flush_pending() {
  if (pending_.empty()) return {};
  if (auto locked = lock_current_file(); !locked) return locked;
  if (size_ != 0 && size_ + (pending_.size() - front_written_) > size_limit_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  Status written = write_pending();
  unlock();
  return written;
}

}  // namespace wendro::plugins
