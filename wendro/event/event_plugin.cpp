#include "wendro/event/event_plugin.h"

#include "wendro/event/event_arguments.h"

namespace wendro::event {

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
    return false;
  }
  return true;
}

void EventPlugin::listen(ipc::CommandCall& call) {
  auto name = event_name_arg(call);
  if (!name) return call.resolver.reject(name.error());
  auto target = target_arg(call);
  if (!target) return call.resolver.reject(target.error());
  auto handler = u32_arg(call, "handler");
  if (!handler) return call.resolver.reject(handler.error());
  call.resolver.resolve(hub_->listen(call.webview_label, *name, *target, *handler));
}

void EventPlugin::unlisten(ipc::CommandCall& call) {
  auto name = event_name_arg(call);
  if (!name) return call.resolver.reject(name.error());
  auto id = u32_arg(call, "eventId");
  if (!id) return call.resolver.reject(id.error());
  hub_->unlisten(call.webview_label, *name, *id);
  call.resolver.resolve(nullptr);
}

void EventPlugin::emit(ipc::CommandCall& call) {
  auto name = event_name_arg(call);
  if (!name) return call.resolver.reject(name.error());
  auto payload = payload_arg(call);
  if (!payload) return call.resolver.reject(payload.error());
  if (Status s = hub_->emit_all(*name, *payload); !s) return call.resolver.reject(s.error());
  call.resolver.resolve(nullptr);
}

void EventPlugin::emit_to(ipc::CommandCall& call) {
  auto target = target_arg(call);
  if (!target) return call.resolver.reject(target.error());
  auto name = event_name_arg(call);
  if (!name) return call.resolver.reject(name.error());
  auto payload = payload_arg(call);
  if (!payload) return call.resolver.reject(payload.error());
  if (Status s = hub_->emit_to(*target, *name, *payload); !s) {
    return call.resolver.reject(s.error());
  }
  call.resolver.resolve(nullptr);
}

}  // namespace wendro::event
