// The shell's own core modules, set up before the program's plug-ins.
#pragma once

#include <memory>
#include <vector>

#include "wendro/host/plugin.h"

namespace wendro::app {

class App;

// In plug-in store order after the program's plug-ins: path, event, window, then the others.
std::vector<std::unique_ptr<Plugin>> make_core_plugins(App& app);

}  // namespace wendro::app
