#include "wendro/event/page_listener_registry.h"

namespace wendro::event {

void PageListenerRegistry::add(const std::string& webview_label,
                               std::shared_ptr<ipc::PageSink> page, const std::string& name,
                               EventId id, const EventTarget& target) {
  std::lock_guard lock(mutex_);
  Listeners& listeners = names_[name][webview_label];
  if (listeners.page != page) {
    listeners.targets.clear();
    listeners.page = std::move(page);
  }
  listeners.targets.insert_or_assign(id, target);
}

bool PageListenerRegistry::remove(std::string_view webview_label, std::string_view name,
                                  EventId id) {
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return false;
  const auto listeners = by_name->second.find(webview_label);
  if (listeners == by_name->second.end() || listeners->second.targets.erase(id) == 0) return false;
  if (listeners->second.targets.empty()) by_name->second.erase(listeners);
  if (by_name->second.empty()) names_.erase(by_name);
  return true;
}

void PageListenerRegistry::forget(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = names_.begin(); it != names_.end();) {
    it->second.erase(webview_label);
    it = it->second.empty() ? names_.erase(it) : std::next(it);
  }
}

bool PageListenerRegistry::any(std::string_view name, const Selects& selects) const {
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return false;
  for (const auto& [label, listeners] : by_name->second) {
    for (const auto& [id, target] : listeners.targets) {
      if (selects(target)) return true;
    }
  }
  return false;
}

Status PageListenerRegistry::for_each_match(std::string_view name, const Selects& selects,
                                            const Deliver& deliver) const {
  // The lock stays held while the scripts are handed over, so that deliveries to one
  // web view keep the order of the emits.
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return {};
  std::vector<EventId> ids;
  for (const auto& [label, listeners] : by_name->second) {
    ids.clear();
    for (const auto& [id, target] : listeners.targets) {
      if (selects(target)) ids.push_back(id);
    }
    if (ids.empty()) continue;
    if (Status s = deliver(label, *listeners.page, ids); !s) return s;
  }
  return {};
}

}  // namespace wendro::event
