/*
 * Joins a requested path to its base, resolves it and tests the resolved form against the scope,
 * so a link is judged by where it leads. Refusals quote the joined path, not the resolved one.
 */
#include "wendro/plugins/fs/path_guard.h"

#include "wendro/modules/path/path_text.h"
#include "wendro/plugins/fs/kernel_path.h"

namespace wendro::plugins::fs {

Result<Target> PathGuard::target(const std::string& path, std::optional<std::int64_t> base_dir,
                                 LastLink last) const {
  // System calls stop at a NUL byte, so the scope would otherwise test a longer text than the
  // kernel acts on.
  if (path.find('\0') != std::string::npos) {
    return make_error("paths must not contain NUL bytes");
  }
  if (path.empty() && !base_dir) return make_error("the path is empty");
  std::string joined;
  if (base_dir) {
    auto base = base_dirs_(*base_dir);
    if (!base) return make_error(base.error());
    joined = app::join_paths({*base, path});
  } else if (app::is_absolute_path(path)) {
    joined = path;
  } else {
    joined = app::join_paths({cwd_, path});
  }
  auto resolved = resolve_kernel_path(joined, last == LastLink::Follow);
  if (!resolved) return make_error(resolved.error());
  if (!scope_.admits(*resolved)) return make_error(forbidden_path_text(joined));
  if (last == LastLink::Keep) {
    auto followed = resolve_kernel_path(joined, true);
    // A link that cannot be followed, such as a loop, is judged by its own path alone.
    if (followed && *followed != *resolved && !scope_.admits(*followed)) {
      return make_error(forbidden_path_text(joined));
    }
  }
  return Target{joined, std::move(resolved).value()};
}

}  // namespace wendro::plugins::fs
