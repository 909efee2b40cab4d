// Assembles an application: plug-ins, the command dispatcher and the set-up step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "wendro/core/result.h"
#include "wendro/host/app_context.h"
#include "wendro/host/plugin.h"

namespace wendro::app {

class App;

using CommandDispatcher = std::function<bool(ipc::CommandCall& call, AppHandle& app)>;
using SetupStep = std::function<Status(App& app)>;
// Called with the web context before any web view exists (the test build uses it).
using WebContextHook = std::function<void(WebKitWebContext*)>;
// Called after the set-up step, on the main thread (the test build uses it).
using ReadyHook = std::function<void(App&)>;

class Builder {
 public:
  // Draws a key from the system's random source, so that start-up fails before any window
  // exists when there is none (the bridge's stored-answer ids come from it). Pages make
  // their own keys, one per document.
  static Result<Builder> create();

  // Registers a plug-in: an entry of the same name is removed first, the new one is
  // appended. "core" and "wendro" are reserved: fails with "valid plugin".
  Status plugin(std::unique_ptr<Plugin> plugin);
  void invoke_handler(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
  void setup(SetupStep step) { setup_ = std::move(step); }
  void web_context_hook(WebContextHook hook) { web_context_hook_ = std::move(hook); }
  void ready_hook(ReadyHook hook) { ready_hook_ = std::move(hook); }
  // Settings of the HTTP client layer that plug-ins read through AppHandle::net_settings.
  void net_settings(net::NetSettings settings) { net_settings_ = std::move(settings); }

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // The key drawn at creation; no page is given it.
  const std::string& page_key() const { return page_key_; }

  // Builds the application: GTK, the core modules, then the plug-ins in order.
  // Errors: "Failed to initialize gtk backend!: ..." or a plug-in's set-up failure.
  Result<std::unique_ptr<App>> build(AppContext context) &&;

 private:
  friend class App;
  Builder() = default;
  std::string page_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandDispatcher dispatcher_ = [](ipc::CommandCall&, AppHandle&) { return false; };
  SetupStep setup_ = [](App&) { return Status{}; };
  WebContextHook web_context_hook_;
  ReadyHook ready_hook_;
  net::NetSettings net_settings_;
};

}  // namespace wendro::app
