#include "src/lib/plugins.h"

namespace kestrow {

std::vector<std::unique_ptr<wendro::app::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<wendro::app::Plugin>> plugins;
  // Registration order: shell, fs, opener, http, autostart, updater, log, single-instance.
  // Each is added here as it is built.
  return plugins;
}

}  // namespace kestrow
