// The "window" core module: queries and operations on the application's windows. Every
// command names its window by the "label" argument, or acts on the calling window when
// there is none. Queries answer from the GTK/GDK state on the main thread; operations go
// through the window-operation layer, in the order they arrive. Positions and sizes are in
// physical pixels (logical pixels times the window's scale factor).
#pragma once

#include <string>

#include "wendro/host/plugin.h"

namespace wendro::app {

class WindowLayer;

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(WindowLayer& windows) : windows_(windows) {}
  std::string_view name() const override { return "window"; }
  bool handle(ipc::CommandCall& call, AppHandle& handle) override;
  std::optional<std::string> page_script() const override;

 private:
  WindowLayer& windows_;
};

// The label a window or web-view command names: its "label" argument, else the caller's.
Result<std::string> window_label_of(const ipc::CommandCall& call);
// "window not found: `{label}`".
std::string window_not_found_text(const std::string& label);

}  // namespace wendro::app
