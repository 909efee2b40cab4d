#include "src/lib/set_kiosk_mode.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "wendro/ipc/arguments.h"

namespace kestrow {

namespace {

using wendro::app::WindowOperation;
using Kind = wendro::app::WindowOperationKind;

// A blocking pause on the monotonic clock that resumes after interruptions.
void pause_100ms() {
  timespec remaining{0, 100'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
  }
}

}  // namespace

void set_kiosk_mode_task(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app) {
  auto enabled = wendro::ipc::required_arg<bool>(call, "enabled");
  if (!enabled) return call.resolver.reject(enabled.error());

  const std::string& window = call.window_label;
  auto send = [&](WindowOperation op) { return app.send_window_operation(window, std::move(op)); };
  std::vector<std::function<wendro::Status()>> steps;
  if (*enabled) {
    steps = {
        [&] { return send(WindowOperation::with_flag(Kind::SetFullscreen, true)); },
        [&] { return send(WindowOperation::with_flag(Kind::SetAlwaysOnTop, true)); },
        [&] { return send(WindowOperation::with_flag(Kind::SetDecorations, false)); },
        [&] { return send(WindowOperation::with_flag(Kind::SetResizable, false)); },
        [&] { return send(WindowOperation::plain(Kind::SetFocus)); },
    };
  } else {
    steps = {
        [&] { return send(WindowOperation::with_flag(Kind::SetFullscreen, false)); },
        [&] { return send(WindowOperation::with_flag(Kind::SetAlwaysOnTop, false)); },
        [&] { return send(WindowOperation::with_flag(Kind::SetResizable, true)); },
        [&] {
          pause_100ms();
          return send(WindowOperation::plain(Kind::SetFocus));
        },
    };
  }
  for (auto& step : steps) {
    auto sent = step();
    if (!sent) return call.resolver.reject(sent.error());
  }
  call.resolver.resolve(nullptr);
}

}  // namespace kestrow
