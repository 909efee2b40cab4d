// Turns a path a page sends into the resolved path a command may act on, or refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wendro/core/result.h"
#include "wendro/plugins/fs/path_scope.h"

namespace wendro::plugins::fs {

// Whether the command acts on a symbolic link in the last component itself (lstat,
// remove, rename, mkdir) or on what it points to (everything else).
enum class LastLink { Follow, Keep };

struct Target {
  std::string shown;     // the path as asked for (joined to its base directory)
  std::string resolved;  // what the command acts on (see kernel_path.h)
};

class PathGuard {
 public:
  // The directory of a BaseDirectory number of the page API, or the error to answer.
  using BaseDirectories = std::function<Result<std::string>(std::int64_t)>;
  // The working directory for a relative path without a base directory.
  PathGuard(PathScope scope, BaseDirectories base_dirs, std::string cwd)
      : scope_(std::move(scope)), base_dirs_(std::move(base_dirs)), cwd_(std::move(cwd)) {}

  // Joins `path` to `base_dir` as the path module joins (or to the working directory),
  // resolves it as the kernel will and tests it. With LastLink::Keep and a link in the
  // last component, the link's target is tested as well. Refused: "forbidden path: {}"
  // with the joined path; nothing has been touched.
  Result<Target> target(const std::string& path, std::optional<std::int64_t> base_dir,
                        LastLink last) const;

  // Tests a resolved path below an admitted one (entries met by a recursive walk).
  bool admits(std::string_view resolved) const { return scope_.admits(resolved); }
  // Whether the resolved directory holds a place that pages never reach (see PathScope).
  bool holds_denied(std::string_view resolved) const { return scope_.holds_denied(resolved); }

 private:
  PathScope scope_;
  BaseDirectories base_dirs_;
  std::string cwd_;
};

}  // namespace wendro::plugins::fs
