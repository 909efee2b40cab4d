/*
 * Takes paths apart and puts them together purely as strings, so ".." is folded without regard to
 * symbolic links. normalize_path is the centre: joining ends in it, and the functions for parent,
 * name and extension begin with it and then look at the last component.
 */
#include "wendro/modules/path/path_text.h"

namespace wendro::app {

// The views point into the caller's text, which must outlive them. "/a//./b/" gives "a" and "b".
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

bool is_absolute_path(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : path_components(path)) {
    if (part == "..") {
      // A ".." removes only a real name before it. In "a/../../b" the first one takes "a" away,
      // the second finds nothing and is kept, and the result is "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // The first part that is not empty is taken without a separator; a "/" in front would turn a
    // relative result into an absolute one.
    if (is_absolute_path(part) || joined.empty()) {
      joined = part;
    } else {
      joined += '/';
      joined += part;
    }
  }
  return normalize_path(joined);
}

std::string resolve_paths(std::string_view cwd, const std::vector<std::string>& parts) {
  std::vector<std::string> all;
  all.reserve(parts.size() + 1);
  // A `cwd` without a leading slash gets one, which is what makes the result absolute in every
  // case.
  all.emplace_back(is_absolute_path(cwd) ? std::string(cwd) : "/" + std::string(cwd));
  all.insert(all.end(), parts.begin(), parts.end());
  return join_paths(all);
}

namespace {

// The last component of the path as written (trailing separators ignored), "" for none.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/" || path.empty()) return {};
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::string> parent_path(std::string_view path) {
  const std::string n = normalize_path(path);
  // A view into `n`, so `n` has to stay alive and unchanged while it is used.
  const std::string_view last = last_component(n);
  if (path.empty() || n == "." || last.empty() || last == "..") {
    return make_error("Couldn't get the parent directory");
  }
  // The three outcomes by example: "a" gives ".", "/a" gives "/", and "/a/b" gives "/a".
  const size_t slash = n.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return n.substr(0, slash);
}

Result<std::string> file_name(std::string_view path, std::string_view ext) {
  const std::string n = normalize_path(path);
  const std::string_view last = last_component(n);
  if (path.empty() || last.empty() || last == "." || last == "..") {
    return make_error("Couldn't get the basename");
  }
  // The name must be longer than the suffix, so ".txt" with ext ".txt" stays whole while "a.txt"
  // becomes "a".
  if (!ext.empty() && last.size() > ext.size() && last.ends_with(ext)) {
    return std::string(last.substr(0, last.size() - ext.size()));
  }
  return std::string(last);
}

Result<std::string> file_extension(std::string_view path) {
  const std::string n = normalize_path(path);
  const std::string_view last = last_component(n);
  const size_t dot = last.rfind('.');
  // ".." needs its own test because its last dot is at 1, not 0. ".profile" has no extension,
  // "a.tar.gz" gives "gz", and "a." gives an empty one.
  if (last == ".." || dot == std::string_view::npos || dot == 0) {
    return make_error("Couldn't get the extension of the file");
  }
  return std::string(last.substr(dot + 1));
}

}  // namespace wendro::app
