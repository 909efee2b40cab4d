// The "window" core module: commands on the application's windows.
#pragma once

#include "wendro/app/plugin.h"

namespace wendro::app {

class App;

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(App& app) : app_(app) {}
  std::string_view name() const override { return "window"; }
  bool handle(ipc::CommandCall& call, AppHandle& handle) override;
  std::optional<std::string> page_script() const override;

 private:
  App& app_;
};

}  // namespace wendro::app
