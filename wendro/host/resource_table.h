// The native records a web view's pages hold by a numeric id (`rid`): update records,
// downloaded packages, file handles, HTTP requests and bodies, images, menus, tray icons.
//
//   auto rid = table->add(std::make_shared<Image>(...));
//   auto image = table->get<Image>(rid);          // null when missing or of another kind
//   if (!image) return call.resolver.reject(invalid_rid_text(rid));
//
// Records that count against a limit of resource_limits.h are added with the allowance
// reserved for them (before the memory or descriptor is taken), which the table gives back
// when the record leaves it:
//
//   auto allowance = table->reserve(Limited::OpenFiles, 1);
//   if (!allowance) return reject(allowance.error());
//   auto rid = table->add(std::make_shared<FileHandle>(...), std::move(*allowance));
//
// Each web view has one table. When its document goes (navigation, reload) the records of
// that document are closed (`release_document`); menus and tray icons belong to the window
// and stay. The table is emptied when its web view goes. Callable from any thread: every
// operation holds the table's lock for that step only, and a record taken out by `get`
// stays alive for whoever holds it after it is closed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "wendro/core/result.h"
#include "wendro/host/resource_limits.h"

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
  // True for records that belong to the window rather than to the document that made
  // them (a window menu, a tray icon): they stay when the document goes.
  virtual bool outlives_document() const { return false; }
};

// "The resource id {} is invalid."
std::string invalid_rid_text(Rid rid);

// The usage of one web view's limits, shared by its table and the allowances taken from it.
struct LimitLedger;

// A part of one limit, taken until it is dropped (or until the table drops the record it
// was added with). Move-only; an empty allowance holds nothing.
class Allowance {
 public:
  Allowance() = default;
  Allowance(Allowance&& other) noexcept;
  Allowance& operator=(Allowance&& other) noexcept;
  Allowance(const Allowance&) = delete;
  Allowance& operator=(const Allowance&) = delete;
  ~Allowance();

  std::uint64_t amount() const { return amount_; }
  // Takes `more` of the same limit into this allowance; fails with the limit's text.
  Status grow(std::uint64_t more);
  // Gives `less` back (at most what it holds).
  void shrink(std::uint64_t less);
  // Gives everything back.
  void reset();

 private:
  friend class ResourceTable;
  std::shared_ptr<LimitLedger> ledger_;
  Limited what_ = Limited::ImagePixels;
  std::uint64_t amount_ = 0;
  std::uint64_t document_ = 0;  // the document it was reserved for
};

// A part of one limit counted by key: a key counts once in the web view however many keyed
// allowances hold it (a directory under several watches), and is given back when the last
// of them lets it go. Move-only; dropping it lets go of every key it holds.
class KeyedAllowance {
 public:
  KeyedAllowance() = default;
  KeyedAllowance(KeyedAllowance&& other) noexcept;
  KeyedAllowance& operator=(KeyedAllowance&& other) noexcept;
  KeyedAllowance(const KeyedAllowance&) = delete;
  KeyedAllowance& operator=(const KeyedAllowance&) = delete;
  ~KeyedAllowance();

  // Holds `key` (again holding one it holds changes nothing); fails with the limit's text
  // when the key is new to the web view and would go past the limit.
  Status hold(std::uint64_t key);
  // Lets go of `key`, if it holds it.
  void let_go(std::uint64_t key);
  void reset();
  std::size_t size() const { return keys_.size(); }

 private:
  friend class ResourceTable;
  std::shared_ptr<LimitLedger> ledger_;
  Limited what_ = Limited::ImagePixels;
  std::set<std::uint64_t> keys_;
};

class ResourceTable {
 public:
  ResourceTable();

  // Adds `record` under a new id (ids are never reused within a table).
  Rid add(std::shared_ptr<Resource> record);
  // Adds `record` with the allowance reserved for it. When the document that reserved it
  // has gone meanwhile, the record is closed at once and the call fails.
  Result<Rid> add(std::shared_ptr<Resource> record, Allowance allowance);
  // The current document's number, for work that adds its record later (on another thread):
  // `add_to_document` adds it only while that document is still the current one, and
  // otherwise fails without adding or closing it (the caller still owns it).
  std::uint64_t document() const;
  Result<Rid> add_to_document(std::uint64_t document, std::shared_ptr<Resource> record);

  // Reserves `amount` of `what` for a record of the current document; fails with the
  // limit's text when that would go past the limit.
  Result<Allowance> reserve(Limited what, std::uint64_t amount);
  // An empty keyed allowance of `what` for a record of this table.
  KeyedAllowance keyed(Limited what);
  // How much of `what` the records and allowances of this table hold now.
  std::uint64_t used(Limited what) const;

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
    Allowance given_back;  // dropped after the lock
    std::lock_guard lock(mutex_);
    auto it = records_.find(rid);
    if (it == records_.end()) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(it->second.record);
    if (typed) {
      given_back = std::move(it->second.allowance);
      records_.erase(it);
    }
    return typed;
  }
  // The document of this web view has gone: closes every record that does not outlive it;
  // allowances reserved for it and not yet added are refused by `add`.
  void release_document();
  // Closes every record (the web view is gone); later adds still work.
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<Resource> record;
    Allowance allowance;
  };
  void close_where(bool (*which)(const Resource&));
  // With the table's lock held.
  bool current_locked(std::uint64_t document) const;
  Rid insert_locked(std::shared_ptr<Resource> record, Allowance allowance);
  mutable std::mutex mutex_;
  // Hashed: the cost of a look-up stays flat however many records a page holds.
  std::unordered_map<Rid, Entry> records_;
  Rid next_ = 1;
  std::shared_ptr<LimitLedger> ledger_;
};

}  // namespace wendro::app
