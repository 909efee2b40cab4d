// The log file writer: appends whole records to one file and begins a new file when the
// next record would take it past its size limit ("keep one file": the full file is
// deleted, never renamed).
//
// Several processes may write the same file (a second launch before it hands over, or
// two instances without a session bus). So that none of them loses lines:
//  - every flush holds an exclusive advisory lock (flock) on the file it writes to;
//  - under that lock it checks that the file it holds is still the file at the path
//    (same device and inode); when it is not (another process rotated it, or it was
//    deleted), it drops its descriptor and opens the path again;
//  - the size test reads the file's real size under the lock, so the limit holds for the
//    bytes of every writer, not only this process's own;
//  - rotation deletes the file only while holding the lock on it and after the same-file
//    check, so a file is never deleted under another writer's lock, and a writer that
//    waited for the lock on a deleted file notices it and moves to the new one.
//
// Where the file system does not support locks (a network home without a lock service:
// flock fails with ENOLCK, EOPNOTSUPP, ENOSYS or EINVAL), the writer goes on without them,
// keeping the same-file and size checks.
//
// A record is never split across files: when a write stops part-way, the rest of that
// record is finished in the same file, or, when the next flush begins a new file (a
// rotation here or by another writer), the new file starts with the whole record.
//
// Records that cannot be written stay pending and go out, in order and ahead of the next
// record, with the next flush that succeeds. Pending bytes are bounded by
// `pending_limit`: after a failed flush, the oldest pending records are dropped whole until
// the rest fits (the newest is always kept whole, however long). Nothing is dropped while
// flushes succeed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "wendro/core/result.h"

namespace wendro::plugins {

class RotatingLogFile {
 public:
  // The advisory lock call, flock(2) unless a test gives another.
  using LockCall = int (*)(int fd, int operation);

  RotatingLogFile(std::string path, std::uint64_t size_limit, std::size_t pending_limit,
                  LockCall lock = nullptr);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Opens the file (creating it, mode 0666 before the umask) and begins a new one when it
  // already holds `size_limit` bytes or more. Errors are the system's texts.
  Status open();

  // Adds one whole record (line and separator) to the pending bytes. Never fails.
  void append(std::string_view record);
  // Writes the pending bytes to the file. Errors are the system's texts, or "failed to
  // write whole buffer" for a write call that wrote nothing.
  Status flush();

  const std::string& path() const { return path_; }
  // The file's size as last seen by this writer.
  std::uint64_t current_size() const { return size_; }
  std::size_t pending_size() const { return pending_.size(); }
  // Records dropped so far because the pending bytes reached their bound.
  std::uint64_t dropped_records() const { return dropped_; }
  // False once the file system has said it does not support locks.
  bool locking() const { return locking_; }

 private:
  Status open_descriptor();
  void close_descriptor();
  // Locks the open file and makes sure it is the file at the path, reopening as needed;
  // on success the lock is held and size_ is the file's size.
  Status lock_current_file();
  void unlock();
  // Deletes the locked current file and opens (and locks) a new one.
  Status rotate();
  Status flush_pending();
  Status write_pending();
  // Drops the oldest pending records until the pending bytes fit their bound.
  void trim_pending();
  // Takes the first `written` pending bytes as written to the file.
  void consume(std::size_t written);

  std::string path_;
  std::uint64_t size_limit_;
  std::size_t pending_limit_;
  LockCall lock_;
  bool locking_ = true;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string pending_;
  std::deque<std::size_t> record_sizes_;  // the pending records, oldest first
  // Bytes of the oldest pending record already in the file `fragment_file_` (device,
  // inode): a write stopped part-way through it.
  std::size_t front_written_ = 0;
  std::pair<dev_t, ino_t> fragment_file_{};
  std::uint64_t dropped_ = 0;
};

}  // namespace wendro::plugins
