// A path resolved as the kernel will resolve it when a command acts on it.
//
// The scope is tested on this resolved form, and the command then acts on exactly the
// resolved form through `NoSymlinkDir` (no_symlink_dir.h), which refuses to pass any
// symbolic link: a link that appears between the test and the act makes the command fail
// instead of leading it elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::plugins::fs {

// Resolves the absolute `path` component by component: every existing symbolic link is
// replaced by its target (relative targets against the link's directory, also a link
// whose target does not exist, because a create through it would make the target), "."
// is dropped and ".." goes to the parent of what has been resolved so far. Components
// after the first one that does not exist are appended as they are (".." folded).
// With `follow_last` false a link in the last component is kept (the command acts on the
// link itself). The result is absolute, normalised and, at the time of the call, has no
// symbolic link in it but possibly the last component (when not followed).
// Fails with the os error text of ELOOP after 40 links, or for a relative path.
Result<std::string> resolve_kernel_path(std::string_view path, bool follow_last);

// Splits a normalised absolute path into its parent and last component ("/" gives "/", "").
std::pair<std::string, std::string> split_last(const std::string& path);

}  // namespace wendro::plugins::fs
