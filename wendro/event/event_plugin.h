// The core module "event": the page commands listen, unlisten, emit and emit_to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/app/plugin.h"
#include "wendro/event/event_hub.h"

namespace wendro::event {

class EventPlugin final : public app::Plugin {
 public:
  // `page_script` is the module's page script (the page's `unregisterListener`).
  explicit EventPlugin(std::shared_ptr<EventHub> hub,
                       std::optional<std::string> page_script = std::nullopt)
      : hub_(std::move(hub)), page_script_(std::move(page_script)) {}

  std::string_view name() const override { return "event"; }
  std::optional<std::string> page_script() const override { return page_script_; }
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

 private:
  void listen(ipc::CommandCall& call);
  void unlisten(ipc::CommandCall& call);
  void emit(ipc::CommandCall& call);
  void emit_to(ipc::CommandCall& call);

  std::shared_ptr<EventHub> hub_;
  std::optional<std::string> page_script_;
};

}  // namespace wendro::event
