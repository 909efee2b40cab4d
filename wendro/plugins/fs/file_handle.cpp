/*
 * Runs the operations on files that a page holds open, with one mutex per object, so that
 * operations on one handle follow one another and close waits for the one in progress. Each
 * operation takes the lock first and then checks the descriptor; once closed, it answers EBADF.
 * The line reader also keeps the bytes it has read beyond the current line for the next call.
 */
#include "wendro/plugins/fs/file_handle.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "wendro/plugins/fs/file_info.h"
#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

void FileHandle::close() {
  std::lock_guard lock(mutex_);
  fd_.reset();
}

// Takes no lock itself: the caller must hold mutex_, and keep it while using the number, because
// close resets fd_.
Result<int> FileHandle::fd() {
  if (fd_.get() < 0) return make_error(os_error_text(EBADF));
  return fd_.get();
}

Result<std::vector<std::uint8_t>> FileHandle::read(std::uint32_t len) {
  std::lock_guard lock(mutex_);
  auto fd = this->fd();
  if (!fd) return make_error(fd.error());
  std::size_t want = std::min(len, kMaxReadChunk);
  // Do not reserve more than a regular file still holds.
  struct stat st {};
  const off_t pos = ::lseek(*fd, 0, SEEK_CUR);
  if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && pos >= 0) {
    // At position 40 of a 100-byte file, a `len` of 1000 becomes 60. A position at or past the end
    // gives 0 instead of a negative number.
    want = std::min<std::size_t>(want, st.st_size > pos ? st.st_size - pos : 0);
    // With 0 the loop below would not read at all. A small try also serves files that report size
    // 0 but have content, as those under /proc do.
    if (want == 0 && len > 0) want = std::min<std::size_t>(len, 4096);  // it may grow
  } else {
    want = std::min<std::size_t>(want, 1u << 20);  // no size to go by
  }
  std::vector<std::uint8_t> out(want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(*fd, out.data() + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_os_error());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

Result<std::uint64_t> FileHandle::write(const std::vector<std::uint8_t>& data) {
  std::lock_guard lock(mutex_);
  auto fd = this->fd();
  if (!fd) return make_error(fd.error());
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(*fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_os_error());
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::uint64_t>(done);
}

Result<std::uint64_t> FileHandle::seek(std::int64_t offset, int whence) {
  std::lock_guard lock(mutex_);
  auto fd = this->fd();
  if (!fd) return make_error(fd.error());
  // Every number but 0 and 1 means the end here; seek_handle refuses those above 2 beforehand.
  const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(*fd, offset, how);
  if (pos < 0) return make_error(last_os_error());
  return static_cast<std::uint64_t>(pos);
}

Result<nlohmann::json> FileHandle::stat() {
  std::lock_guard lock(mutex_);
  auto fd = this->fd();
  if (!fd) return make_error(fd.error());
  return file_info_at(*fd, "");
}

Result<bool> FileHandle::truncate(std::uint64_t len) {
  std::lock_guard lock(mutex_);
  auto fd = this->fd();
  if (!fd) return make_error(fd.error());
  // off_t is signed, so a larger length would turn negative in the cast below.
  if (len > static_cast<std::uint64_t>(INT64_MAX)) return make_error(os_error_text(EINVAL));
  int rc;
  do {
    rc = ::ftruncate(*fd, static_cast<off_t>(len));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return make_error(last_os_error());
  return true;
}

void LinesReader::close() {
  std::lock_guard lock(mutex_);
  fd_.reset();
}

Result<std::optional<std::string>> LinesReader::next() {
  std::lock_guard lock(mutex_);
  if (fd_.get() < 0) return make_error(os_error_text(EBADF));
  std::size_t newline;
  // The buffer may still hold whole lines from an earlier chunk; the file is read only when no
  // newline is left in it.
  while ((newline = buffer_.find('\n')) == std::string::npos && !eof_) {
    char chunk[64 * 1024];
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_os_error());
    if (n == 0) eof_ = true;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  if (newline == std::string::npos && buffer_.empty()) return std::optional<std::string>();
  std::string line;
  // The last line has no newline. Emptying the buffer makes the next call report the end.
  if (newline == std::string::npos) {
    line = std::move(buffer_);
    buffer_.clear();
  } else {
    line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The line has already left the buffer, so after this error the next call continues with the
  // following one.
  if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
    return make_error("stream did not contain valid UTF-8");
  }
  return std::optional<std::string>(std::move(line));
}

}  // namespace wendro::plugins::fs
