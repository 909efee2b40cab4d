// Per-scope caches of scope values already converted to a plug-in's entry form.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace wendro::acl {

// One store: (scope name, entry form) -> converted value. Command-scope stores use the
// empty scope name; the global store uses the plug-in's name, so two plug-ins that
// happen to share an entry form never see each other's scope. Safe to use from any thread.
class ScopeStateStore {
 public:
  // The value converted earlier, or null.
  std::shared_ptr<const void> find(std::string_view scope, std::type_index form) const;
  // Stores `value` unless one is stored already; returns the stored one.
  std::shared_ptr<const void> insert(std::string_view scope, std::type_index form,
                                     std::shared_ptr<const void> value);
  std::size_t size() const;

 private:
  using Key = std::pair<std::string, std::type_index>;
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<const void>> values_;
};

struct ScopeStates {
  std::map<std::uint64_t, std::unique_ptr<ScopeStateStore>> command_scopes;
  std::unique_ptr<ScopeStateStore> global = std::make_unique<ScopeStateStore>();
};

}  // namespace wendro::acl
