// The native record of the page listeners: for each event name, for each web view, the
// ids and targets of the listeners its document registered, and that document's script
// road (deliveries go by it, so they reach that document and no later one). Kept by name
// first, so an emit looks only at the web views that listen to its name. Safe to use from
// any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

  // Whether any web view has a listener of `name` that `selects` accepts.
  bool any(std::string_view name, const Selects& selects) const;

  // For each web view (by label) with listeners of `name` that `selects` accepts, calls
  // `deliver` with their document's road and their ids in increasing order. Stops at the
  // first failure and returns it.
  Status for_each_match(std::string_view name, const Selects& selects,
                        const Deliver& deliver) const;

 private:
  struct Listeners {
    std::shared_ptr<ipc::PageSink> page;
    std::map<EventId, EventTarget> targets;
  };
  using ByWebview = std::map<std::string, Listeners, std::less<>>;
  mutable std::mutex mutex_;
  std::map<std::string, ByWebview, std::less<>> names_;
};

}  // namespace wendro::event
