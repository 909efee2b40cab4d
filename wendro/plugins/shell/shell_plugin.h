// The "shell" plug-in: runs programs that its scope names, and opens web, mail and phone
// links in the desktop's programs. Its page script sends links with target "_blank" to
// `open`. This program grants none of its commands to any page.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#include "wendro/host/plugin.h"
#include "wendro/plugins/opener/launcher_chain.h"

namespace wendro::plugins {

class ShellPlugin final : public app::Plugin {
 public:
  // `start` starts a desktop program detached (for `open`).
  explicit ShellPlugin(Starter start);
  ShellPlugin();
  ~ShellPlugin() override;

  std::string_view name() const override { return "shell"; }
  std::optional<std::string> page_script() const override;
  // execute {program, args, options} -> {code, signal, stdout, stderr};
  // spawn {program, args, options, onEvent} -> pid, output and end through the channel;
  // stdin_write {pid, buffer}; kill {cmd: "killChild", pid}; open {path, with?}.
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;
  // Kills the children still running.
  void on_exit() override;

 private:
  struct Children;
  void execute(ipc::CommandCall& call, app::AppHandle& app, bool stream);
  void stdin_write(ipc::CommandCall& call);
  void kill(ipc::CommandCall& call);
  void open(ipc::CommandCall& call, app::AppHandle& app);

  Starter start_;
  std::shared_ptr<Children> children_;
  std::once_flag wsl_once_;
  bool wsl_ = false;
};

}  // namespace wendro::plugins
