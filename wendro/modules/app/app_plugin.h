// The "app" core module: the application's identity (name, version, identifier, the shell
// runtime's version, how it was packaged) and page listeners of the module's events.
#pragma once

#include <memory>

#include "wendro/host/plugin.h"
#include "wendro/modules/app/plugin_listeners.h"

namespace wendro::app {

// The version of the Wendro runtime this program is built with.
inline constexpr const char* kWendroVersion = "2.9.0";

// How the running program was installed: "appimage" when started from an AppImage
// (`APPIMAGE` set), "deb" when its executable lies below /usr on a system with a Debian
// package database, null otherwise (a build tree or a copied file).
nlohmann::json bundle_type(const char* appimage_env, const std::string& executable,
                           bool has_dpkg_database);

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(ipc::CommandCall& call, AppHandle& app) override;
  void on_document_gone(const std::string& webview_label) override;
  // The listeners pages registered; no event of this module occurs on Linux (its one event,
  // "back-button", is a phone's back key), so nothing emits to them yet.
  PluginListeners& listeners() { return listeners_; }

 private:
  PluginListeners listeners_;
};

}  // namespace wendro::app
