/*
 * Keeps records under numeric ids and counts what they use against the limits of their web view. A
 * caller reserves an allowance first, makes its record, then adds both; the allowance moves into
 * the table's entry and returns its amount when that entry is dropped. The counts live in a ledger
 * shared by the table and its allowances, so an allowance can still give back after the table is
 * gone. The table has one mutex and the ledger another: where both are needed the table's is
 * locked first, and records are closed with neither held.
 */
#include "wendro/host/resource_table.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace wendro::app {

// Its methods lock only this mutex and call nothing that locks the table's, which keeps the order
// table, then ledger, free of deadlock.
struct LimitLedger {
  std::mutex mutex;
  std::array<std::uint64_t, kLimitedCount> used{};
  std::uint64_t document = 0;
  // Keys held by keyed allowances: how many hold each; a key counts 1 while any does.
  std::map<std::pair<Limited, std::uint64_t>, std::size_t> holders;

  Status take(Limited what, std::uint64_t amount) {
    std::lock_guard lock(mutex);
    auto& u = used[static_cast<std::size_t>(what)];
    // Compares without adding, so a huge amount can't wrap around. With a limit of 256 and 250 in
    // use, 10 more is refused because 250 > 246; the first test keeps the subtraction from going
    // below zero.
    if (amount > limit_of(what) || u > limit_of(what) - amount) {
      return make_error(limit_text(what));
    }
    u += amount;
    return {};
  }
  void give_back(Limited what, std::uint64_t amount) {
    std::lock_guard lock(mutex);
    used[static_cast<std::size_t>(what)] -= amount;
  }

  Status hold(Limited what, std::uint64_t key) {
    std::lock_guard lock(mutex);
    // A new key starts with 0 holders and is erased again when refused, so a key left in the map
    // has at least one holder and counts exactly 1 in `used`.
    auto [it, first] = holders.try_emplace({what, key}, 0);
    if (first) {
      auto& u = used[static_cast<std::size_t>(what)];
      if (u >= limit_of(what)) {
        holders.erase(it);
        return make_error(limit_text(what));
      }
      ++u;
    }
    ++it->second;
    return {};
  }
  void let_go(Limited what, std::uint64_t key) {
    std::lock_guard lock(mutex);
    auto it = holders.find({what, key});
    if (it == holders.end()) return;
    if (--it->second == 0) {
      holders.erase(it);
      used[static_cast<std::size_t>(what)] -= 1;
    }
  }
};

namespace {
constexpr const char* kDocumentGone = "the document that asked for this record has gone";
}  // namespace

std::string invalid_rid_text(Rid rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

Allowance::Allowance(Allowance&& other) noexcept
    : ledger_(std::move(other.ledger_)),
      what_(other.what_),
      amount_(std::exchange(other.amount_, 0)),
      document_(other.document_) {}

Allowance& Allowance::operator=(Allowance&& other) noexcept {
  if (this != &other) {
    // What this allowance held goes back before it takes over the other's share. On
    // self-assignment that would lose the share, hence the test above.
    reset();
    ledger_ = std::move(other.ledger_);
    what_ = other.what_;
    amount_ = std::exchange(other.amount_, 0);
    document_ = other.document_;
  }
  return *this;
}

Allowance::~Allowance() {
  reset();
}

Status Allowance::grow(std::uint64_t more) {
  if (!ledger_) return make_error(limit_text(what_));
  if (Status taken = ledger_->take(what_, more); !taken) return taken;
  amount_ += more;
  return {};
}

void Allowance::shrink(std::uint64_t less) {
  // Capped at what is held, since both counters are unsigned: shrinking 5 by 8 gives back 5 and
  // leaves 0.
  less = std::min(less, amount_);
  if (ledger_ && less > 0) ledger_->give_back(what_, less);
  amount_ -= less;
}

void Allowance::reset() {
  if (ledger_ && amount_ > 0) ledger_->give_back(what_, amount_);
  amount_ = 0;
}

KeyedAllowance::KeyedAllowance(KeyedAllowance&& other) noexcept
    : ledger_(std::move(other.ledger_)), what_(other.what_), keys_(std::move(other.keys_)) {
  // A moved-from set is valid but its contents are unspecified, so it is emptied explicitly.
  other.keys_.clear();
}

KeyedAllowance& KeyedAllowance::operator=(KeyedAllowance&& other) noexcept {
  if (this != &other) {
    reset();
    ledger_ = std::move(other.ledger_);
    what_ = other.what_;
    keys_ = std::move(other.keys_);
    other.keys_.clear();
  }
  return *this;
}

KeyedAllowance::~KeyedAllowance() {
  reset();
}

Status KeyedAllowance::hold(std::uint64_t key) {
  if (!ledger_) return make_error(limit_text(what_));
  // The ledger counts holders, not calls. Passing a repeated key on would raise its count twice
  // while `let_go` lowers it once, and the key would stay counted.
  if (keys_.count(key) != 0) return {};
  if (Status held = ledger_->hold(what_, key); !held) return held;
  keys_.insert(key);
  return {};
}

void KeyedAllowance::let_go(std::uint64_t key) {
  if (ledger_ && keys_.erase(key) != 0) ledger_->let_go(what_, key);
}

void KeyedAllowance::reset() {
  if (ledger_)
    for (std::uint64_t key : keys_) ledger_->let_go(what_, key);
  keys_.clear();
}

ResourceTable::ResourceTable() : ledger_(std::make_shared<LimitLedger>()) {}

Rid ResourceTable::add(std::shared_ptr<Resource> record) {
  std::lock_guard lock(mutex_);
  return insert_locked(std::move(record), Allowance());
}

Result<Rid> ResourceTable::add(std::shared_ptr<Resource> record, Allowance allowance) {
  {
    std::lock_guard lock(mutex_);
    // The check and the insert share one hold of the table's lock, so the document can't be swept
    // in between. An allowance without a ledger was reserved for no document and skips the check.
    if (!allowance.ledger_ || current_locked(allowance.document_))
      return insert_locked(std::move(record), std::move(allowance));
  }
  // Reached with the lock released, because a record's `close` may call back into the table.
  record->close();
  return make_error(kDocumentGone);
}

std::uint64_t ResourceTable::document() const {
  std::lock_guard lock(ledger_->mutex);
  return ledger_->document;
}

Result<Rid> ResourceTable::add_to_document(std::uint64_t document,
                                           std::shared_ptr<Resource> record) {
  std::lock_guard lock(mutex_);
  if (!current_locked(document)) return make_error(kDocumentGone);
  return insert_locked(std::move(record), Allowance());
}

bool ResourceTable::current_locked(std::uint64_t document) const {
  std::lock_guard ledger_lock(ledger_->mutex);
  return document == ledger_->document;
}

Rid ResourceTable::insert_locked(std::shared_ptr<Resource> record, Allowance allowance) {
  // 2^32 records in one web view's life would wrap; skip ids still in use.
  while (records_.count(next_) != 0 || next_ == 0) ++next_;
  const Rid rid = next_++;
  records_.emplace(rid, Entry{std::move(record), std::move(allowance)});
  return rid;
}

Result<Allowance> ResourceTable::reserve(Limited what, std::uint64_t amount) {
  // `take` locks the ledger itself and the mutex is not recursive, so the lock for the document
  // number is taken only after it returns.
  if (Status taken = ledger_->take(what, amount); !taken) return make_error(taken.error());
  Allowance allowance;
  allowance.ledger_ = ledger_;
  allowance.what_ = what;
  allowance.amount_ = amount;
  std::lock_guard lock(ledger_->mutex);
  allowance.document_ = ledger_->document;
  return allowance;
}

KeyedAllowance ResourceTable::keyed(Limited what) {
  KeyedAllowance allowance;
  allowance.ledger_ = ledger_;
  allowance.what_ = what;
  return allowance;
}

std::uint64_t ResourceTable::used(Limited what) const {
  std::lock_guard lock(ledger_->mutex);
  return ledger_->used[static_cast<std::size_t>(what)];
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(rid);
  return it == records_.end() ? nullptr : it->second.record;
}

bool ResourceTable::close(Rid rid) {
  // Declared ahead of the lock so that the entry dies after it is released: the record is closed
  // first, then its reference and allowance are dropped.
  Entry gone;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(rid);
    if (it == records_.end()) return false;
    gone = std::move(it->second);
    records_.erase(it);
  }
  // Outside the lock: a record's close may take a while or touch the table again.
  gone.record->close();
  return true;
}

void ResourceTable::close_where(bool (*which)(const Resource&)) {
  std::vector<std::pair<Rid, Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
      // Runs under the table's lock, so the predicate must not call the table.
      if (which(*it->second.record)) {
        gone.emplace_back(it->first, std::move(it->second));
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Oldest first, as they were added.
  std::sort(gone.begin(), gone.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [rid, entry] : gone) entry.record->close();
}

void ResourceTable::release_document() {
  {
    // The number changes before the sweep. An `add` that still saw the old number has inserted its
    // record before the sweep gets the table's lock, so the sweep closes it; a later one sees the
    // new number and is refused.
    std::lock_guard lock(ledger_->mutex);
    ++ledger_->document;
  }
  close_where([](const Resource& r) { return !r.outlives_document(); });
}

void ResourceTable::clear() {
  // Leaves the document number as it is, so allowances reserved earlier can still be added
  // afterwards.
  close_where([](const Resource&) { return true; });
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace wendro::app
