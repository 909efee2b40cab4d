// The "webview" core module: the web views of the application, where each sits in its
// window and how large it is (physical pixels; a menu bar above a web view is not part of
// it), and WebKit's inspector.
#pragma once

#include "wendro/host/plugin.h"

namespace wendro::app {

class WindowLayer;

class WebviewPlugin final : public Plugin {
 public:
  explicit WebviewPlugin(WindowLayer& windows) : windows_(windows) {}
  std::string_view name() const override { return "webview"; }
  bool handle(ipc::CommandCall& call, AppHandle& handle) override;

 private:
  WindowLayer& windows_;
};

}  // namespace wendro::app
