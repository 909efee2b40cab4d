// The native record of the page listeners: for each event name, for each web view, the
// ids and targets of the listeners its document registered, and that document's script
// road (deliveries go by it, so they reach that document and no later one). Kept by name
// first, so an emit
// looks only at the web views that listen to its name; and for each name, by the label of
// the listeners' targets, so that an emit for one label (a window's own events, an emit to
// one window or web view) looks only at the web views that listen for that label or for
// everyone, however many windows listen for their own. Safe to use from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/event/event_id.h"
#include "wendro/event/event_target.h"
#include "wendro/ipc/page_sink.h"

namespace wendro::event {

class PageListenerRegistry {
 public:
  using Selects = std::function<bool(const EventTarget& listener)>;
  // Hands one web view's matching ids over; called with the registry's lock held, so it
  // must not call back into the registry.
  using Deliver = std::function<Status(const std::string& webview_label, ipc::PageSink& page,
                                       const std::vector<EventId>& ids)>;

  // `page`: the road of the document that registers the listener. A listener of a newer
  // document replaces what an older one left under the same name.
  void add(const std::string& webview_label, std::shared_ptr<ipc::PageSink> page,
           const std::string& name, EventId id, const EventTarget& target);
  // False when the web view has no such listener.
  bool remove(std::string_view webview_label, std::string_view name, EventId id);
  // Drops every listener of the web view.
  void forget(const std::string& webview_label);

  // `only_label`, when given, promises that `selects` accepts no listener whose target
  // has a label other than it (listeners of Any and App have the empty label): only the
  // web views with listeners of that label or of the empty one are looked at.

  // Whether any web view has a listener of `name` that `selects` accepts.
  bool any(std::string_view name, const Selects& selects,
           std::optional<std::string_view> only_label = {}) const;

  // For each web view (by label, in order) with listeners of `name` that `selects`
  // accepts, calls `deliver` with their document's road and their ids in increasing order. Stops at
  // the first failure and returns it.
  Status for_each_match(std::string_view name, const Selects& selects, const Deliver& deliver,
                        std::optional<std::string_view> only_label = {}) const;

 private:
  struct Listeners {
    std::shared_ptr<ipc::PageSink> page;
    std::map<EventId, EventTarget> targets;
  };
  using ByWebview = std::map<std::string, Listeners, std::less<>>;
  using Counts = std::map<std::string, std::size_t, std::less<>>;  // web view -> listeners
  struct Named {
    ByWebview webviews;
    std::map<std::string, Counts, std::less<>> by_label;  // target label -> web views
  };

  static void count(Named& named, const std::string& target_label, const std::string& webview_label,
                    bool added);
  // Calls `visit(webview_label, listeners)` with each web view's listeners that may hold
  // a match, in label order; stops when it answers false. Defined where it is used.
  template <typename Visit>
  static void visit_candidates(const Named& named, std::optional<std::string_view> only_label,
                               Visit&& visit);

  mutable std::mutex mutex_;
  std::map<std::string, Named, std::less<>> names_;
};

}  // namespace wendro::event
