// The "opener" plug-in: opens URLs in the desktop's default programs and shows files in its
// file manager; its page script sends Ctrl/Shift-clicked links to `open_url`.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "wendro/host/plugin.h"
#include "wendro/plugins/opener/launcher_chain.h"
#include "wendro/plugins/opener/wsl.h"

namespace wendro::plugins {

class OpenerPlugin final : public app::Plugin {
 public:
  struct Options {
    // Starts one launcher; the real one starts it detached.
    Starter start;
    // Reads what the WSL test needs (asked once per plug-in).
    std::function<WslProbe()> probe = WslProbe::read_system;
    // The session bus address for reveal_item_in_dir (asked at each call).
    std::function<std::string()> bus_address;
  };
  OpenerPlugin();
  explicit OpenerPlugin(Options options);

  std::string_view name() const override { return "opener"; }
  std::optional<std::string> page_script() const override;
  // open_url {url, with?}, reveal_item_in_dir {paths}, open_path {path, with?}: each run as
  // a task, answering null or the error text.
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

 private:
  bool on_wsl();
  void open_url(ipc::CommandCall& call, app::AppHandle& app);
  void open_path(ipc::CommandCall& call, app::AppHandle& app);
  void reveal_item_in_dir(ipc::CommandCall& call, app::AppHandle& app);

  Options options_;
  std::once_flag wsl_once_;
  bool wsl_ = false;
};

}  // namespace wendro::plugins
