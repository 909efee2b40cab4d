/*
 * Keeps two records of the page listeners in step under one mutex: the targets by event name and
 * web view, and, for each name, how many listeners each web view has per target label. Adding,
 * removing and forgetting change both, the second through count. The queries find the name, let
 * visit_candidates choose web views from those counts, and run the selector on the listeners found
 * there.
 */
#include "wendro/event/page_listener_registry.h"

namespace wendro::event {

// The caller holds the lock. Adding creates missing levels at zero; removing tolerates a missing
// level and prunes one that runs empty. Two listeners of web view "a" for label "main" make a
// count of 2: the first removal leaves 1, the second erases "a" and then "main".
void PageListenerRegistry::count(Named& named, const std::string& target_label,
                                 const std::string& webview_label, bool added) {
  if (added) {
    ++named.by_label[target_label][webview_label];
    return;
  }
  const auto label = named.by_label.find(target_label);
  if (label == named.by_label.end()) return;
  const auto webview = label->second.find(webview_label);
  if (webview == label->second.end()) return;
  if (--webview->second == 0) label->second.erase(webview);
  if (label->second.empty()) named.by_label.erase(label);
}

void PageListenerRegistry::add(const std::string& webview_label,
                               std::shared_ptr<ipc::PageSink> page, const std::string& name,
                               EventId id, const EventTarget& target) {
  std::lock_guard lock(mutex_);
  Named& named = names_[name];
  Listeners& listeners = named.webviews[webview_label];
  // A different page pointer means another document, whose road must not carry the earlier one's
  // ids. The old labels are uncounted before the clear, because they are read from the targets
  // being cleared.
  if (listeners.page != page) {
    for (const auto& [old_id, old_target] : listeners.targets)
      count(named, old_target.label, webview_label, false);
    listeners.targets.clear();
    listeners.page = std::move(page);
  }
  // An id registered again gets the new target. Uncounting the old label first keeps the id
  // counted once, under its current label.
  if (const auto old = listeners.targets.find(id); old != listeners.targets.end()) {
    count(named, old->second.label, webview_label, false);
    old->second = target;
  } else {
    listeners.targets.emplace(id, target);
  }
  count(named, target.label, webview_label, true);
}

bool PageListenerRegistry::remove(std::string_view webview_label, std::string_view name,
                                  EventId id) {
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return false;
  Named& named = by_name->second;
  const auto listeners = named.webviews.find(webview_label);
  if (listeners == named.webviews.end()) return false;
  const auto listener = listeners->second.targets.find(id);
  if (listener == listeners->second.targets.end()) return false;
  // Both labels passed here are references into entries that the next lines may erase, so the
  // count has to come first.
  count(named, listener->second.label, listeners->first, false);
  listeners->second.targets.erase(listener);
  if (listeners->second.targets.empty()) named.webviews.erase(listeners);
  if (named.webviews.empty()) names_.erase(by_name);
  return true;
}

void PageListenerRegistry::forget(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = names_.begin(); it != names_.end();) {
    Named& named = it->second;
    if (const auto listeners = named.webviews.find(webview_label);
        listeners != named.webviews.end()) {
      for (const auto& [id, target] : listeners->second.targets)
        count(named, target.label, webview_label, false);
      named.webviews.erase(listeners);
    }
    // A name goes with its last web view; erase returns the following iterator, so the walk stays
    // valid.
    it = named.webviews.empty() ? names_.erase(it) : std::next(it);
  }
}

template <typename Visit>
void PageListenerRegistry::visit_candidates(const Named& named,
                                            std::optional<std::string_view> only_label,
                                            Visit&& visit) {
  if (!only_label) {
    for (const auto& [label, listeners] : named.webviews)
      if (!visit(label, listeners)) return;
    return;
  }
  // The web views listening for everyone and those listening for the label, merged in
  // label order, each once.
  static const Counts kNone;
  // Listeners without a label are counted under the empty string, so an empty only_label would
  // name this same group again.
  const auto everyone = named.by_label.find(std::string_view());
  const auto labelled =
      only_label->empty() ? named.by_label.end() : named.by_label.find(*only_label);
  const Counts& a = everyone == named.by_label.end() ? kNone : everyone->second;
  const Counts& b = labelled == named.by_label.end() ? kNone : labelled->second;
  auto ia = a.begin();
  auto ib = b.begin();
  // With "main" and "tools" listening for everyone and "main" and "side" for the label, the merge
  // visits "main" once, then "side", then "tools". Equal heads advance both iterators, which
  // prevents a double visit.
  while (ia != a.end() || ib != b.end()) {
    const std::string* webview;
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      webview = &(ia++)->first;
    } else if (ia == a.end() || ib->first < ia->first) {
      webview = &(ib++)->first;
    } else {
      webview = &ia->first;
      ++ia;
      ++ib;
    }
    const auto listeners = named.webviews.find(*webview);
    if (listeners != named.webviews.end() && !visit(listeners->first, listeners->second)) return;
  }
}

// The selector runs with the non-recursive mutex held, so it must not call back into the registry.
// The first accepted listener ends the visit.
bool PageListenerRegistry::any(std::string_view name, const Selects& selects,
                               std::optional<std::string_view> only_label) const {
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return false;
  bool found = false;
  visit_candidates(by_name->second, only_label, [&](const std::string&, const Listeners& l) {
    for (const auto& [id, target] : l.targets) {
      if (selects(target)) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

Status PageListenerRegistry::for_each_match(std::string_view name, const Selects& selects,
                                            const Deliver& deliver,
                                            std::optional<std::string_view> only_label) const {
  // The lock stays held while the scripts are handed over, so that deliveries to one
  // web view keep the order of the emits.
  std::lock_guard lock(mutex_);
  const auto by_name = names_.find(name);
  if (by_name == names_.end()) return {};
  std::vector<EventId> ids;
  Status result;
  visit_candidates(by_name->second, only_label,
                   [&](const std::string& label, const Listeners& listeners) {
                     ids.clear();
                     for (const auto& [id, target] : listeners.targets) {
                       if (selects(target)) ids.push_back(id);
                     }
                     if (ids.empty()) return true;
                     result = deliver(label, *listeners.page, ids);
                     // A failure turns false here and ends the visit, with the status kept in
                     // result; web views visited earlier have already had their delivery.
                     return static_cast<bool>(result);
                   });
  return result;
}

}  // namespace wendro::event
