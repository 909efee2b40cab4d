// The files and directories that the user has dropped onto a window. The application
// layer adds them on each drop; the file-system plug-in reads them as part of its own
// scope. Entries are never removed. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace wendro::event {

struct DroppedPath {
  std::string path;        // as dropped
  std::string canonical;   // resolved through symbolic links; empty when it could not be
  bool directory = false;  // a directory admits itself and everything below it

  friend bool operator==(const DroppedPath&, const DroppedPath&) = default;
};

class DroppedPaths {
 public:
  // Records a dropped path with its canonical form and whether it is a directory, as
  // they are at the time of the drop. A path already recorded is not added again.
  void add(const std::string& path);
  // Every recorded path, in the order dropped.
  std::vector<DroppedPath> entries() const;
  // Grows by one with every new entry; lets a reader tell that its copy is current.
  std::uint64_t generation() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DroppedPath> entries_;
};

}  // namespace wendro::event
