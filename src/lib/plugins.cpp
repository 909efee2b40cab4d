#include "src/lib/plugins.h"

#include "context/context_constants.h"
#include "src/lib/second_instance.h"
#include "wendro/app/base_directories.h"
#include "wendro/plugins/fs/fs_plugin.h"
#include "wendro/plugins/http/http_plugin.h"
#include "wendro/plugins/single_instance/single_instance_plugin.h"
#include "wendro/plugins/updater/updater_plugin.h"

namespace kestrow {

std::vector<std::unique_ptr<wendro::app::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<wendro::app::Plugin>> plugins;
  // Registration order: shell, fs, opener, http, autostart, updater, log, single-instance.
  // Each is added here as it is built; single-instance stays last, so that a second
  // launch hands over after the others are set up and before any window exists.
  plugins.push_back(std::make_unique<wendro::plugins::fs::FsPlugin>(
      std::string(kIdentifier), wendro::app::Environment::process()));
  plugins.push_back(std::make_unique<wendro::plugins::http::HttpPlugin>());
  plugins.push_back(std::make_unique<wendro::plugins::UpdaterPlugin>());
  plugins.push_back(std::make_unique<wendro::plugins::SingleInstancePlugin>(kIdentifier, on_second_instance));
  return plugins;
}

}  // namespace kestrow
