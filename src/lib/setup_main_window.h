#pragma once

#include "wendro/app/app.h"

namespace kestrow {

// Gives window `main` its icon and makes it non-resizable. Always reports success.
wendro::Status setup_main_window(wendro::app::App& app);

}  // namespace kestrow
