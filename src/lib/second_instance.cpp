/*
 * Sends show, unminimize and focus to the main window, in that order, if it exists; the results
 * are dropped, so a failed step does not stop the next.
 */
#include "src/lib/second_instance.h"

namespace kestrow {

void on_second_instance(wendro::app::AppHandle& app, std::vector<std::string> argv,
                        std::string cwd) {
  argv.clear();
  cwd.clear();
  if (!app.has_webview_window("main")) return;
  using wendro::app::WindowOperation;
  using Kind = wendro::app::WindowOperationKind;
  (void)app.send_window_operation("main", WindowOperation::plain(Kind::Show));
  (void)app.send_window_operation("main", WindowOperation::plain(Kind::Unminimize));
  (void)app.send_window_operation("main", WindowOperation::plain(Kind::SetFocus));
}

}  // namespace kestrow
