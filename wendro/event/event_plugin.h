// The core module "event": the page commands listen, unlisten, emit and emit_to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/event/event_hub.h"
#include "wendro/host/plugin.h"

namespace wendro::event {

class EventPlugin final : public app::Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

  std::string_view name() const override { return "event"; }
  // Gives the page its `unregisterListener`.
  std::optional<std::string> page_script() const override;
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

 private:
  void listen(ipc::CommandCall& call);
  void unlisten(ipc::CommandCall& call);
  void emit(ipc::CommandCall& call);
  void emit_to(ipc::CommandCall& call);

  std::shared_ptr<EventHub> hub_;
};

}  // namespace wendro::event
