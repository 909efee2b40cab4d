// Paths as text, the way this platform reads them: "/" separates components, a path that
// begins with "/" is absolute. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::app {

// The components of `path`, without empty ones and "." (".." kept).
std::vector<std::string_view> path_components(std::string_view path);

// Repeated and trailing separators and "." components removed, ".." folded into the
// component before it ("/.." stays "/"; a relative path keeps its leading ".."s).
// The empty path and a path that folds away completely give ".".
std::string normalize_path(std::string_view path);

// The parts joined with "/"; an absolute part starts over; empty parts are skipped.
// The result is normalised.
std::string join_paths(const std::vector<std::string>& parts);

// As join_paths, starting from `cwd`: the result is always absolute.
std::string resolve_paths(std::string_view cwd, const std::vector<std::string>& parts);

bool is_absolute_path(std::string_view path);

// The normalised path without its last component ("." for a single relative component).
// Fails for "/", the empty path and a path that ends in "..".
Result<std::string> parent_path(std::string_view path);
// The last component; with `ext`, that suffix taken off when the name is longer than it.
// Fails for "/", the empty path and a path that ends in "." or "..".
Result<std::string> file_name(std::string_view path, std::string_view ext = {});
// The last component's text after its last "." (a name that begins with its only "." has
// no extension). Fails when there is none.
Result<std::string> file_extension(std::string_view path);

}  // namespace wendro::app
