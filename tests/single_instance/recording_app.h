// An application handle for the plug-in's tests: records nothing of its own, offers
// only what the single-instance plug-in reaches for.
#pragma once

#include <cstdlib>

#include "wendro/app/plugin.h"

namespace wendro::test {

class BareApp final : public app::AppHandle {
 public:
  bool run_on_main(std::function<void()> work) override {
    work();
    return true;
  }
  Status send_window_operation(const std::string&, app::WindowOperation) override { return {}; }
  bool has_webview_window(const std::string&) const override { return false; }
  void evaluate_script(const std::string&, std::string) override {}
  // The plug-in never asks for these.
  runtime::TaskPool& tasks() override { std::abort(); }
  const app::AppContext& context() const override { std::abort(); }
  void exit(int) override {}
};

}  // namespace wendro::test
