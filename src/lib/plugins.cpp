#include "src/lib/plugins.h"

#include "context/context_constants.h"
#include "src/lib/second_instance.h"
#include "wendro/modules/path/base_directories.h"
#include "wendro/plugins/autostart/autostart_plugin.h"
#include "wendro/plugins/fs/fs_plugin.h"
#include "wendro/plugins/http/http_plugin.h"
#include "wendro/plugins/log/log_plugin.h"
#include "wendro/plugins/opener/opener_plugin.h"
#include "wendro/plugins/shell/shell_plugin.h"
#include "wendro/plugins/single_instance/single_instance_plugin.h"
#include "wendro/plugins/updater/updater_plugin.h"

namespace kestrow {

std::vector<std::unique_ptr<wendro::app::Plugin>> make_plugins() {
  using namespace wendro::plugins;
  std::vector<std::unique_ptr<wendro::app::Plugin>> plugins;
  // The registration order is the set-up order of the program's plug-ins and the order of
  // their page scripts. Single-instance stays last: a second launch hands over after the
  // others (the log file among them) are set up, and before any window exists.
  // 1 shell
  plugins.push_back(std::make_unique<ShellPlugin>());
  // 2 fs
  plugins.push_back(std::make_unique<fs::FsPlugin>(std::string(kIdentifier),
                                                   wendro::app::Environment::process()));
  // 3 opener
  plugins.push_back(std::make_unique<OpenerPlugin>());
  // 4 http
  plugins.push_back(std::make_unique<http::HttpPlugin>());
  // 5 autostart: the start-at-login entry starts the program with "--autostarted"
  plugins.push_back(std::make_unique<AutostartPlugin>(std::vector<std::string>{"--autostarted"}));
  // 6 updater
  plugins.push_back(std::make_unique<UpdaterPlugin>());
  // 7 log
  plugins.push_back(std::make_unique<LogPlugin>());
  // 8 single-instance
  plugins.push_back(std::make_unique<SingleInstancePlugin>(kIdentifier, on_second_instance));
  return plugins;
}

}  // namespace kestrow
