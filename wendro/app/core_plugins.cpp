#include "wendro/app/core_plugins.h"

#include "wendro/app/window_plugin.h"

namespace wendro::app {

std::vector<std::unique_ptr<Plugin>> make_core_plugins(App& app) {
  std::vector<std::unique_ptr<Plugin>> core;
  core.push_back(std::make_unique<WindowPlugin>(app));
  return core;
}

}  // namespace wendro::app
