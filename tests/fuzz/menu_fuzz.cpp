// Menus from pages: the accelerator reader, and the menu module's commands run in order on
// one web view's records. Input: an accelerator text, a line feed, then one call a line:
// the command, a tab, the arguments as JSON.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_app_handle.h"
#include "wendro/host/window_layer.h"
#include "wendro/ipc/page_json.h"
#include "wendro/modules/menu/accelerator.h"
#include "wendro/modules/menu/menu_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  const std::string_view accelerator = in.line();
  if (auto acc = wendro::app::parse_accelerator(accelerator); acc.ok()) {
    FUZZ_CHECK(acc->keyval != 0);
    auto again = wendro::app::parse_accelerator(acc->text);
    FUZZ_CHECK(again.ok() && *again == *acc);
  }

  wendro::test::FakeAppHandle app;
  wendro::app::WindowLayer windows;
  wendro::app::MenuPlugin plugin(windows, app, std::make_shared<wendro::app::MenuHub>());
  for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
    const std::string_view line = in.line();
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto args = wendro::ipc::parse_page_json(line.substr(tab + 1));
    if (!args.ok()) continue;
    bool answered = false;
    wendro::ipc::CommandCall call;
    call.command = std::string(line.substr(0, tab));
    call.args = std::move(*args);
    call.window_label = call.webview_label = "main";
    call.resolver = wendro::ipc::Resolver([&](wendro::ipc::Answer) { answered = true; });
    // Every known command answers at once: no window exists, so nothing waits for one.
    if (plugin.handle(call, app)) FUZZ_CHECK(answered);
  }
  return 0;
}
