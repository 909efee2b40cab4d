#include "wendro/event/page_listener_registry.h"

namespace wendro::event {

void PageListenerRegistry::add(const std::string& webview_label, const std::string& name,
                               EventId id, const EventTarget& target) {
  std::lock_guard lock(mutex_);
  webviews_[webview_label][name].insert_or_assign(id, target);
}

bool PageListenerRegistry::remove(std::string_view webview_label, std::string_view name,
                                  EventId id) {
  std::lock_guard lock(mutex_);
  const auto view = webviews_.find(webview_label);
  if (view == webviews_.end()) return false;
  const auto listeners = view->second.find(name);
  if (listeners == view->second.end() || listeners->second.erase(id) == 0) return false;
  if (listeners->second.empty()) view->second.erase(listeners);
  if (view->second.empty()) webviews_.erase(view);
  return true;
}

void PageListenerRegistry::forget(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  webviews_.erase(webview_label);
}

bool PageListenerRegistry::any(std::string_view name, const Selects& selects) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, by_name] : webviews_) {
    const auto listeners = by_name.find(name);
    if (listeners == by_name.end()) continue;
    for (const auto& [id, target] : listeners->second) {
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
  std::vector<EventId> ids;
  for (const auto& [label, by_name] : webviews_) {
    const auto listeners = by_name.find(name);
    if (listeners == by_name.end()) continue;
    ids.clear();
    for (const auto& [id, target] : listeners->second) {
      if (selects(target)) ids.push_back(id);
    }
    if (ids.empty()) continue;
    if (Status s = deliver(label, ids); !s) return s;
  }
  return {};
}

}  // namespace wendro::event
