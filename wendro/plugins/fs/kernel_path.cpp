/*
 * Resolves an absolute path in user space by taking components from a queue and building up a
 * link-free prefix. A symbolic link puts the components of its target at the front of the queue,
 * so they are resolved before the rest of the path. Once a component cannot be examined, the
 * remaining ones are added without asking the system.
 */
#include "wendro/plugins/fs/kernel_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's MAXSYMLINKS

// Goes through the parts backwards because each push goes to the front: "b//c/" before a queue
// holding "d" leaves "b", "c", "d". Empty parts from doubled or trailing slashes vanish here.
void push_front_components(std::deque<std::string>& queue, std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) parts.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) queue.push_front(std::move(*it));
}

// The root is its own parent, so ".." at "/" stays there; "/a" becomes "/" and "/a/b" becomes
// "/a".
void pop_last(std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  resolved.resize(slash == 0 ? 1 : slash);
}

void append(std::string& resolved, const std::string& part) {
  if (resolved.size() > 1) resolved += '/';
  resolved += part;
}

}  // namespace

std::pair<std::string, std::string> split_last(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path == "/" || slash == std::string::npos) return {"/", ""};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

Result<std::string> resolve_kernel_path(std::string_view path, bool follow_last) {
  if (path.empty() || path.front() != '/') return make_error(os_error_text(EINVAL));
  std::deque<std::string> queue;
  push_front_components(queue, path);
  std::string resolved = "/";
  bool missing = false;  // a component does not exist: the rest is appended as written
  int links = 0;
  while (!queue.empty()) {
    std::string part = std::move(queue.front());
    queue.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      pop_last(resolved);
      continue;
    }
    // Judged by what is still queued, a trailing "." included: in "/a/link/." the link is not last
    // and is followed even when follow_last is false.
    const bool last = queue.empty();
    std::string candidate = resolved;
    append(candidate, part);
    if (missing) {
      resolved = std::move(candidate);
      continue;
    }
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      // Not there (or not reachable): the command itself will meet the failure.
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
      if (++links > kMaxLinks) return make_error(os_error_text(ELOOP));
      // One byte more than the reported size, so an answer shorter than the buffer proves that
      // nothing was cut off. If a 7-byte target grows before the read, readlink fills all 8 bytes
      // and the loop retries with 16.
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
      ssize_t n;
      while ((n = ::readlink(candidate.c_str(), target.data(), target.size())) >=
             static_cast<ssize_t>(target.size())) {
        target.resize(target.size() * 2);
      }
      if (n < 0) return make_error(last_os_error());
      target.resize(static_cast<size_t>(n));
      if (target.empty()) return make_error(os_error_text(ENOENT));
      // For a relative target `resolved` still names the link's directory, as the candidate was
      // not taken over: "/a/l" pointing to "../b" with "c" queued continues from "/a" with "..",
      // "b", "c" and ends as "/b/c".
      if (target.front() == '/') resolved = "/";
      push_front_components(queue, target);
      continue;
    }
    resolved = std::move(candidate);
  }
  return resolved;
}

}  // namespace wendro::plugins::fs
