/*
 * Records each dropped path with its resolved form and kind. The file system is consulted once, in
 * add; readers then get copies under the same mutex.
 */
#include "wendro/event/dropped_paths.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include <algorithm>

namespace wendro::event {

namespace {

DroppedPath inspect(const std::string& path) {
  DroppedPath entry{path, {}, false};
  struct stat st {};
  // stat follows links, so a link to a directory counts as one; a failed stat leaves false.
  entry.directory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    entry.canonical = resolved;
    std::free(resolved);
  }
  return entry;
}

}  // namespace

void DroppedPaths::add(const std::string& path) {
  if (path.empty()) return;
  DroppedPath entry = inspect(path);  // file-system work outside the lock
  std::lock_guard lock(mutex_);
  // Equality covers all three fields, so a path whose link now resolves elsewhere becomes a second
  // entry.
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
    entries_.push_back(std::move(entry));
  }
}

std::vector<DroppedPath> DroppedPaths::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::uint64_t DroppedPaths::generation() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace wendro::event
