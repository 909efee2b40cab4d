// Open files that a page holds by rid: file handles (open/create) and line readers
// (read_text_file_lines). Each serialises its own operations.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/resource_table.h"
#include "wendro/plugins/fs/no_symlink_dir.h"

namespace wendro::plugins::fs {

// The most one read answers; a larger `len` is a request for up to this much.
inline constexpr std::uint32_t kMaxReadChunk = 64u << 20;

class FileHandle final : public app::Resource {
 public:
  explicit FileHandle(Fd fd) : fd_(std::move(fd)) {}
  const char* kind() const override { return "file handle"; }
  void close() override;

  // Up to `len` bytes from the current position; empty at the end of the file.
  Result<std::vector<std::uint8_t>> read(std::uint32_t len);
  // Writes all of `data`; answers the count written.
  Result<std::uint64_t> write(const std::vector<std::uint8_t>& data);
  // `whence`: 0 from the start, 1 from the current position, 2 from the end.
  Result<std::uint64_t> seek(std::int64_t offset, int whence);
  Result<nlohmann::json> stat();
  Result<bool> truncate(std::uint64_t len);

 private:
  Result<int> fd();  // fails once closed
  std::mutex mutex_;
  Fd fd_;
};

class LinesReader final : public app::Resource {
 public:
  explicit LinesReader(Fd fd) : fd_(std::move(fd)) {}
  const char* kind() const override { return "lines reader"; }
  void close() override;

  // The next line without its "\n" (and a "\r" before it); none at the end. A line that
  // is not UTF-8 fails, and the reader goes on after it.
  Result<std::optional<std::string>> next();

 private:
  std::mutex mutex_;
  Fd fd_;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace wendro::plugins::fs
