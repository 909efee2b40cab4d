#pragma once

#include <memory>
#include <vector>

#include "wendro/host/plugin.h"

namespace kestrow {

// The program's plug-ins, in registration order.
std::vector<std::unique_ptr<wendro::app::Plugin>> make_plugins();

}  // namespace kestrow
