/*
 * Serves the page's event commands by reading their arguments and passing them to the shared hub.
 * handle picks a method by command name, and that method settles the call through its resolver on
 * each path. Arguments are read one at a time, and the first that fails rejects the call before
 * the hub is touched.
 */
#include "wendro/event/event_plugin.h"

#include "wendro/event/event_arguments.h"
#include "wendro/page/page_scripts.h"

namespace wendro::event {

std::optional<std::string> EventPlugin::page_script() const {
  return std::string(page::event_plugin_script());
}

bool EventPlugin::handle(ipc::CommandCall& call, app::AppHandle&) {
  if (call.command == "listen") {
    listen(call);
  } else if (call.command == "unlisten") {
    unlisten(call);
  } else if (call.command == "emit") {
    emit(call);
  } else if (call.command == "emit_to") {
    emit_to(call);
  } else {
    // Nothing has been resolved or rejected here; false leaves the call to the caller.
    return false;
  }
  return true;
}

void EventPlugin::listen(ipc::CommandCall& call) {
  // Reading an EventName applies the name rule, which the hub's listen relies on and does not
  // check again.
  auto name = ipc::required_arg<EventName>(call, "event");
  if (!name) return call.resolver.reject(name.error());
  auto target = ipc::required_arg<EventTarget>(call, "target");
  if (!target) return call.resolver.reject(target.error());
  auto handler = ipc::required_arg<std::uint32_t>(call, "handler");
  if (!handler) return call.resolver.reject(handler.error());
  // The hub calls through this pointer at once to define the listener, so a call without a page
  // has to stop here.
  if (!call.page) return call.resolver.reject("listen needs the calling page");
  call.resolver.resolve(hub_->listen(call.webview_label, call.page, name->text, *target, *handler));
}

void EventPlugin::unlisten(ipc::CommandCall& call) {
  auto name = ipc::required_arg<EventName>(call, "event");
  if (!name) return call.resolver.reject(name.error());
  auto id = ipc::required_arg<EventId>(call, "eventId");
  if (!id) return call.resolver.reject(id.error());
  // An id the hub does not know changes nothing, and the page still gets null as success.
  hub_->unlisten(call.webview_label, name->text, *id);
  call.resolver.resolve(nullptr);
}

void EventPlugin::emit(ipc::CommandCall& call) {
  auto name = ipc::required_arg<EventName>(call, "event");
  if (!name) return call.resolver.reject(name.error());
  auto payload = ipc::optional_arg<nlohmann::json>(call, "payload");
  if (!payload) return call.resolver.reject(payload.error());
  // A missing payload is sent as JSON null. A rejection does not mean that nobody got the event:
  // delivery stops at the first web view that is gone, after earlier ones may have been served.
  if (Status s = hub_->emit_all(name->text, payload->value_or(nullptr)); !s)
    return call.resolver.reject(s.error());
  call.resolver.resolve(nullptr);
}

void EventPlugin::emit_to(ipc::CommandCall& call) {
  // The target is read before the name, so when both are bad the page sees the target's error.
  auto target = ipc::required_arg<EventTarget>(call, "target");
  if (!target) return call.resolver.reject(target.error());
  auto name = ipc::required_arg<EventName>(call, "event");
  if (!name) return call.resolver.reject(name.error());
  auto payload = ipc::optional_arg<nlohmann::json>(call, "payload");
  if (!payload) return call.resolver.reject(payload.error());
  if (Status s = hub_->emit_to(*target, name->text, payload->value_or(nullptr)); !s) {
    return call.resolver.reject(s.error());
  }
  call.resolver.resolve(nullptr);
}

}  // namespace wendro::event
