#include "wendro/event/event_hub.h"

#include "wendro/event/event_name.h"
#include "wendro/event/shell_events.h"
#include "wendro/page/event_scripts.h"

namespace wendro::event {

EventId EventHub::listen(const std::string& webview_label, std::shared_ptr<ipc::PageSink> page,
                         std::string_view name, const EventTarget& target,
                         std::uint32_t handler_id) {
  const EventId id = ids_.next();
  page->evaluate(page::listen_registration_script(name, id, to_json(target).dump(), handler_id));
  listeners_.add(webview_label, std::move(page), std::string(name), id, target);
  return id;
}

void EventHub::unlisten(const std::string& webview_label, std::string_view name, EventId id) {
  listeners_.remove(webview_label, name, id);
}

Status EventHub::emit_all(std::string_view name, const nlohmann::json& payload) {
  return emit_selected(
      name, payload, [](const EventTarget&) { return true; }, std::nullopt);
}

Status EventHub::emit_to(const EventTarget& target, std::string_view name,
                         const nlohmann::json& payload) {
  // Only listeners for everyone, or of the target's own label, can be reached (App
  // listeners have the empty label, as those for everyone do).
  std::optional<std::string_view> only_label;
  if (target.kind != EventTarget::Kind::Any) only_label = target.label;
  return emit_selected(
      name, payload,
      [&target](const EventTarget& listener) { return emit_target_selects(target, listener); },
      only_label);
}

Status EventHub::emit_window_event(std::string_view window_label, std::string_view name,
                                   const nlohmann::json& payload) {
  return emit_selected(
      name, payload,
      [window_label](const EventTarget& listener) {
        return window_event_reaches(window_label, listener);
      },
      window_label);
}

bool EventHub::close_request_held(std::string_view window_label) const {
  return listeners_.any(
      kCloseRequested,
      [window_label](const EventTarget& listener) {
        return listener.kind != EventTarget::Kind::Any &&
               window_event_reaches(window_label, listener);
      },
      window_label);
}

bool EventHub::handle_close_request(std::string_view window_label) {
  const bool held = close_request_held(window_label);
  // A failed delivery changes nothing about the close: the holding listener was found
  // above, and a web view that is gone cannot handle the event anyway.
  (void)emit_window_event(window_label, kCloseRequested, nullptr);
  return held;
}

void EventHub::forget_webview_document(const std::string& webview_label) {
  listeners_.forget(webview_label);
}

Status EventHub::emit_selected(std::string_view name, const nlohmann::json& payload,
                               const PageListenerRegistry::Selects& selects,
                               std::optional<std::string_view> only_label) {
  // The name goes into the delivery script unquoted; only names of the rule are safe there.
  if (!is_valid_event_name(name)) return make_error(std::string(kEventNameError));
  std::string payload_json;
  try {
    payload_json = payload.dump();
  } catch (const nlohmann::json::exception& e) {
    // A text that is not valid UTF-8 cannot be written as JSON: the event is not sent.
    return make_error(e.what());
  }
  return listeners_.for_each_match(
      name, selects,
      [&](const std::string& webview_label, ipc::PageSink& page, const std::vector<EventId>& ids) {
        if (!app_.has_webview_window(webview_label)) {
          return Status(make_error("webview `" + webview_label + "` not found"));
        }
        page.evaluate(page::event_delivery_script(name, payload_json, ids));
        return Status();
      },
      only_label);
}

}  // namespace wendro::event
