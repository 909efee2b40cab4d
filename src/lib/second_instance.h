#pragma once

#include <string>
#include <vector>

#include "wendro/host/plugin.h"

namespace kestrow {

// A second launch handed over: brings window `main` forward. Arguments and working
// directory are ignored.
void on_second_instance(wendro::app::AppHandle& app, std::vector<std::string> argv,
                        std::string cwd);

}  // namespace kestrow
