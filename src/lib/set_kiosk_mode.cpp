/*
 * Turns the boolean argument "enabled" into a list of window operations for the window the call
 * names, sends them in order and answers through the call's resolver. Entering includes the focus
 * step and answers at once; leaving hands the focus and the answer to a delayed task.
 */
#include "src/lib/set_kiosk_mode.h"

#include <chrono>
#include <vector>

#include "wendro/ipc/arguments.h"
#include "wendro/runtime/task_pool.h"

namespace kestrow {

namespace {

using wendro::app::WindowOperation;
using Kind = wendro::app::WindowOperationKind;

// The pause before the focus when leaving kiosk mode. It is waited for without a worker,
// so that many calls cannot hold the task run time.
constexpr std::chrono::milliseconds kFocusPause{100};

}  // namespace

void set_kiosk_mode_task(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app) {
  auto enabled = wendro::ipc::required_arg<bool>(call, "enabled");
  if (!enabled) return call.resolver.reject(enabled.error());

  const std::string window = call.window_label;
  auto send = [&app, window](WindowOperation op) {
    return app.send_window_operation(window, std::move(op));
  };
  std::vector<WindowOperation> steps;
  if (*enabled) {
    steps.push_back(WindowOperation::with_flag(Kind::SetFullscreen, true));
    steps.push_back(WindowOperation::with_flag(Kind::SetAlwaysOnTop, true));
    steps.push_back(WindowOperation::with_flag(Kind::SetDecorations, false));
    steps.push_back(WindowOperation::with_flag(Kind::SetResizable, false));
    steps.push_back(WindowOperation::plain(Kind::SetFocus));
  } else {
    steps.push_back(WindowOperation::with_flag(Kind::SetFullscreen, false));
    steps.push_back(WindowOperation::with_flag(Kind::SetAlwaysOnTop, false));
    steps.push_back(WindowOperation::with_flag(Kind::SetResizable, true));
  }
  // The first failure rejects the call and returns; steps already sent are not rolled back.
  for (auto& step : steps) {
    auto sent = send(std::move(step));
    if (!sent) return call.resolver.reject(sent.error());
  }
  if (*enabled) return call.resolver.resolve(nullptr);
  // The resolver is copied and `send` holds its own label, because `call` may be gone when this
  // runs 100 ms later; `app` is held by reference and must still exist then.
  app.tasks().spawn_after(kFocusPause, [send, resolver = call.resolver] {
    auto sent = send(WindowOperation::plain(Kind::SetFocus));
    if (!sent) return resolver.reject(sent.error());
    resolver.resolve(nullptr);
  });
}

}  // namespace kestrow
