// The program's own commands, as the page bridge hands them over.
#pragma once

#include "wendro/host/command_call.h"
#include "wendro/host/plugin.h"

namespace kestrow {

// Takes "set_kiosk_mode" and "has_printer" (exact bytes) and starts them as tasks;
// returns false for every other name (the bridge answers "Command {} not found").
bool dispatch_command(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app);

}  // namespace kestrow
