#include "src/lib/dispatch_command.h"

#include <memory>

#include "src/lib/has_printer.h"
#include "src/lib/set_kiosk_mode.h"
#include "wendro/runtime/task_pool.h"

namespace kestrow {

bool dispatch_command(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app) {
  if (call.command == "set_kiosk_mode") {
    auto taken = std::make_shared<wendro::ipc::CommandCall>(std::move(call));
    app.tasks().spawn([taken, &app] { set_kiosk_mode_task(*taken, app); });
    return true;
  }
  if (call.command == "has_printer") {
    auto taken = std::make_shared<wendro::ipc::CommandCall>(std::move(call));
    // The printing system may take as long as it likes: its queries share one worker.
    app.tasks().spawn_in_lane("printer", [taken] { taken->resolver.resolve(has_printer()); });
    return true;
  }
  return false;
}

}  // namespace kestrow
