// The temporary directories of an update install: where they may go and their lifetime.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

// Candidate parents, in order: the temporary directory (TMPDIR, else /tmp), the user's cache
// directory (skipped when unknown), the directory that holds the program file.
std::vector<std::string> temp_candidates(const std::string& program_file);

// A directory removed with everything in it when the owner goes (unless released).
class TempDir {
 public:
  TempDir() = default;
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  TempDir(TempDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  TempDir& operator=(TempDir&& o) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { remove(); }

  const std::string& path() const { return path_; }
  explicit operator bool() const { return !path_.empty(); }
  // Removes the directory now (best effort).
  void remove();
  // Gives up ownership: the directory stays.
  std::string release() { return std::exchange(path_, {}); }

 private:
  std::string path_;
};

// Creates `<parent>/<prefix>XXXXXX` (six random letters or digits, drawn again while the
// name exists) with the process's default permissions. The error is the system's text.
Result<TempDir> make_temp_dir(const std::string& parent, std::string_view prefix);

}  // namespace wendro::plugins::updater
