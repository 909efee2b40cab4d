// The native records a web view's pages hold by a numeric id (`rid`): update records,
// downloaded packages, file handles, HTTP requests and bodies, images, menus, tray icons.
//
//   auto rid = table->add(std::make_shared<Image>(...));
//   auto image = table->get<Image>(rid);          // null when missing or of another kind
//   if (!image) return call.resolver.reject(invalid_rid_text(rid));
//
// Each web view has one table; it is emptied when its web view goes. Callable from any
// thread: every operation holds the table's lock for that step only, and a record taken
// out by `get` stays alive for whoever holds it after it is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wendro::app {

using Rid = std::uint32_t;

// Base of every record. `kind()` names the record in error texts and tests.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual const char* kind() const = 0;
  // Called once when the record is closed or its table is emptied (before the table
  // lets go of it): stop work that holds the record (a watcher, a request in flight).
  virtual void close() {}
};

// "The resource id {} is invalid."
std::string invalid_rid_text(Rid rid);

class ResourceTable {
 public:
  // Adds `record` under a new id (ids are never reused within a table).
  Rid add(std::shared_ptr<Resource> record);

  // The record under `rid` if it is a T; null when there is none or it is of another kind.
  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  std::shared_ptr<Resource> find(Rid rid) const;

  // Removes the record under `rid` and closes it; false when there is none.
  bool close(Rid rid);
  // Removes and returns the record under `rid` if it is a T (not closed: the caller owns it).
  template <class T>
  std::shared_ptr<T> take(Rid rid) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(rid);
    if (it == records_.end()) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(it->second);
    if (typed) records_.erase(it);
    return typed;
  }
  // Closes every record (the web view is gone); later adds still work.
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // Hashed: the cost of a look-up stays flat however many records a page holds.
  std::unordered_map<Rid, std::shared_ptr<Resource>> records_;
  Rid next_ = 1;
};

}  // namespace wendro::app
