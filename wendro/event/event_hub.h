// Events to pages: page listeners, emits from pages and from the shell, and the rule by
// which a page keeps a window from closing. One per application; safe to use from any
// thread (the page commands themselves arrive on the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/event/event_id.h"
#include "wendro/event/event_target.h"
#include "wendro/event/page_listener_registry.h"
#include "wendro/host/plugin.h"
#include "wendro/ipc/page_sink.h"

namespace wendro::event {

class EventHub {
 public:
  explicit EventHub(app::AppHandle& app, EventIdCounter& ids = process_event_ids())
      : app_(app), ids_(ids) {}
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Registers a page listener of `webview_label`'s document whose script road is `page`:
  // takes the next id, defines the entry in the document's registry and records (id,
  // target) natively. Its events go by that road only, so none reaches a later document.
  // `name` must follow the event-name rule (the command checked it).
  EventId listen(const std::string& webview_label, std::shared_ptr<ipc::PageSink> page,
                 std::string_view name, const EventTarget& target, std::uint32_t handler_id);
  // Forgets the web view's listener `id` of `name`; an unknown id changes nothing.
  void unlisten(const std::string& webview_label, std::string_view name, EventId id);

  // Sends an event to every listener of `name`, whatever its target.
  Status emit_all(std::string_view name, const nlohmann::json& payload);
  // Sends an event to the listeners that `target` selects, and to those of target Any.
  Status emit_to(const EventTarget& target, std::string_view name, const nlohmann::json& payload);
  // Sends an event of a window: to listeners of target Any, or Window or WebviewWindow
  // with `window_label`.
  Status emit_window_event(std::string_view window_label, std::string_view name,
                           const nlohmann::json& payload);

  // Whether a page listener of "wendro://close-requested" with target Window or
  // WebviewWindow of `window_label` exists, in any web view.
  bool close_request_held(std::string_view window_label) const;
  // The whole close request of a window: looks whether a page holds it, then sends
  // "wendro://close-requested" (payload null) as a window event. Returns true when the
  // native close has to be cancelled.
  bool handle_close_request(std::string_view window_label);

  // Drops the web view's listeners: its document has been replaced (or it is gone), and
  // the new document registers its own.
  void forget_webview_document(const std::string& webview_label);

 private:
  // Checks the name, serialises the payload once and hands the delivery script to every
  // web view with selected listeners (looking only at those that listen for everyone or
  // for `only_label`, when given). Stops at the first web view that is gone.
  Status emit_selected(std::string_view name, const nlohmann::json& payload,
                       const PageListenerRegistry::Selects& selects,
                       std::optional<std::string_view> only_label);

  app::AppHandle& app_;
  EventIdCounter& ids_;
  PageListenerRegistry listeners_;
};

}  // namespace wendro::event
