/*
 * Constructs the built-in modules in the order in which App::setup_plugins appends them to the
 * store and sets them up. The App must be fully constructed by then, because the modules take its
 * context, event hub and window layer. Nothing is set up here.
 */
#include "wendro/app/core_plugins.h"

#include "wendro/app/app.h"
#include "wendro/event/event_plugin.h"
#include "wendro/modules/app/app_plugin.h"
#include "wendro/modules/image/image_plugin.h"
#include "wendro/modules/menu/menu_plugin.h"
#include "wendro/modules/path/path_plugin.h"
#include "wendro/modules/resources/resources_plugin.h"
#include "wendro/modules/tray/tray_plugin.h"
#include "wendro/modules/webview/webview_plugin.h"
#include "wendro/modules/window/window_plugin.h"

namespace wendro::app {

std::vector<std::unique_ptr<Plugin>> make_core_plugins(App& app) {
  std::vector<std::unique_ptr<Plugin>> core;
  // Store order: path, event, window, then the others.
  core.push_back(
      std::make_unique<PathPlugin>(app.context().configuration.identifier, Environment::process()));
  core.push_back(std::make_unique<event::EventPlugin>(app.events()));
  core.push_back(std::make_unique<WindowPlugin>(app.windows()));
  core.push_back(std::make_unique<WebviewPlugin>(app.windows()));
  core.push_back(std::make_unique<AppPlugin>());
  core.push_back(std::make_unique<ImagePlugin>());
  core.push_back(std::make_unique<ResourcesPlugin>());
  // The menu and tray plug-ins share one hub, so both work with the same menu state, and it lives
  // until the last owner lets go.
  auto menus = std::make_shared<MenuHub>();
  core.push_back(std::make_unique<MenuPlugin>(app.windows(), app, menus));
  core.push_back(std::make_unique<TrayPlugin>(app.windows(), app, menus));
  return core;
}

}  // namespace wendro::app
