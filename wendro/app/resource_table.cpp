#include "wendro/app/resource_table.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace wendro::app {

std::string invalid_rid_text(Rid rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

Rid ResourceTable::add(std::shared_ptr<Resource> record) {
  std::lock_guard lock(mutex_);
  // 2^32 records in one web view's life would wrap; skip ids still in use.
  while (records_.count(next_) != 0 || next_ == 0) ++next_;
  const Rid rid = next_++;
  records_.emplace(rid, std::move(record));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(rid);
  return it == records_.end() ? nullptr : it->second;
}

bool ResourceTable::close(Rid rid) {
  std::shared_ptr<Resource> record;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(rid);
    if (it == records_.end()) return false;
    record = std::move(it->second);
    records_.erase(it);
  }
  // Outside the lock: a record's close may take a while or touch the table again.
  record->close();
  return true;
}

void ResourceTable::clear() {
  std::vector<std::pair<Rid, std::shared_ptr<Resource>>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.assign(std::make_move_iterator(records_.begin()), std::make_move_iterator(records_.end()));
    records_.clear();
  }
  // Oldest first, as they were added.
  std::sort(gone.begin(), gone.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [rid, record] : gone) record->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace wendro::app
