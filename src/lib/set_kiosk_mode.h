#pragma once

#include "wendro/host/command_call.h"
#include "wendro/host/plugin.h"

namespace kestrow {

// Switches the calling window into kiosk mode (`enabled` true: full screen, above,
// undecorated, not resizable, focused) or out of it (not full screen, not above,
// resizable, focused after a 100 ms pause, for which no worker waits). Answers null, or
// the failure text.
void set_kiosk_mode_task(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app);

}  // namespace kestrow
