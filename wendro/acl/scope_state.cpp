/*
 * Each method holds the one mutex for its whole body, and values leave as shared pointers, so a
 * caller can keep using one after the lock is released.
 */
#include "wendro/acl/scope_state.h"

namespace wendro::acl {

std::shared_ptr<const void> ScopeStateStore::find(std::string_view scope,
                                                  std::type_index form) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(Key{std::string(scope), form});
  return it == values_.end() ? nullptr : it->second;
}

std::shared_ptr<const void> ScopeStateStore::insert(std::string_view scope, std::type_index form,
                                                    std::shared_ptr<const void> value) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry alone, so threads that convert the same scope at once all
  // end up with the value stored first.
  auto [it, inserted] = values_.try_emplace(Key{std::string(scope), form}, std::move(value));
  return it->second;
}

std::size_t ScopeStateStore::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

}  // namespace wendro::acl
