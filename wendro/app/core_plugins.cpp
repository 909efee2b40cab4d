#include "wendro/app/core_plugins.h"

#include "wendro/app/app.h"
#include "wendro/app/app_plugin.h"
#include "wendro/app/image_plugin.h"
#include "wendro/app/menu_plugin.h"
#include "wendro/app/path_plugin.h"
#include "wendro/app/resources_plugin.h"
#include "wendro/app/tray_plugin.h"
#include "wendro/app/webview_plugin.h"
#include "wendro/app/window_plugin.h"
#include "wendro/event/event_plugin.h"

namespace wendro::app {

std::vector<std::unique_ptr<Plugin>> make_core_plugins(App& app) {
  std::vector<std::unique_ptr<Plugin>> core;
  // Store order: path, event, window, then the others.
  core.push_back(
      std::make_unique<PathPlugin>(app.context().configuration.identifier, Environment::process()));
  core.push_back(std::make_unique<event::EventPlugin>(app.events()));
  core.push_back(std::make_unique<WindowPlugin>(app));
  core.push_back(std::make_unique<WebviewPlugin>(app));
  core.push_back(std::make_unique<AppPlugin>());
  core.push_back(std::make_unique<ImagePlugin>());
  core.push_back(std::make_unique<ResourcesPlugin>());
  auto menus = std::make_shared<MenuHub>();
  core.push_back(std::make_unique<MenuPlugin>(app.windows(), app, menus));
  core.push_back(std::make_unique<TrayPlugin>(app.windows(), app, menus));
  return core;
}

}  // namespace wendro::app
