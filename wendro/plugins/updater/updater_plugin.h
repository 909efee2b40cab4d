// The "updater" plug-in: check for an update, download and verify its package, install it.
//   plugin:updater|check {headers?, timeout?, proxy?, target?, allowDowngrades?}
//   plugin:updater|download {rid, onEvent, headers?, timeout?} -> id of the package
//   plugin:updater|download_and_install {rid, onEvent, headers?, timeout?} -> null
//   plugin:updater|install {updateRid, bytesRid} -> null
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "wendro/core/logger.h"
#include "wendro/host/plugin.h"
#include "wendro/net/transfer_loop.h"
#include "wendro/plugins/updater/update_settings.h"

namespace wendro::plugins {

class UpdaterPlugin final : public app::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  // Decodes and checks the settings (a failure ends the application build), fixes the
  // program file path, and sets SSL_CERT_FILE / SSL_CERT_DIR when they are not set.
  Status setup(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;
  // Cancels the transfers that still run; their calls answer "Request cancelled".
  void on_exit() override;

 private:
  void check(ipc::CommandCall& call, app::AppHandle& app);
  void download(ipc::CommandCall& call, app::AppHandle& app, bool and_install);
  void install(ipc::CommandCall& call, app::AppHandle& app);

  struct State {
    std::shared_ptr<const updater::UpdateSettings> settings;
    std::string current_version;
    Result<std::string> program_file = make_error("the program file is not known yet");
    Logger* log = nullptr;
    // Two installs would replace the same program file: they run one after the other.
    std::mutex install_mutex;
  };
  // The loop that runs every transfer of checks and downloads, started at the first one:
  // waiting for a server costs no worker of the task pool. Only this plug-in owns it; the
  // calls hold it weakly, and never from the loop's own thread.
  std::weak_ptr<net::TransferLoop> loop();

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex loop_mutex_;
  std::shared_ptr<net::TransferLoop> loop_;
  bool ended_ = false;
};

}  // namespace wendro::plugins
