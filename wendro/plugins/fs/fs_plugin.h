// The file-system plug-in "fs": the commands of fs_commands.h, each run on the task run
// time inside the scope of the call (the tables' command and global scopes and the
// files dropped onto a window).
#pragma once

#include <string>

#include "wendro/app/base_directories.h"
#include "wendro/app/plugin.h"
#include "wendro/plugins/fs/inotify_hub.h"
#include "wendro/plugins/fs/path_scope.h"

namespace wendro::plugins::fs {

class FsPlugin final : public app::Plugin {
 public:
  // `identifier` names the application's own directories; `env` is where the scope
  // variables and the base directories are read from.
  FsPlugin(std::string identifier, app::Environment env);
  std::string_view name() const override { return "fs"; }
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

  // The scope of a call: its grants' command scopes and the global scope "fs" (each
  // converted once per process through the access control), and the dropped paths.
  Result<PathScope> scope_for(const ipc::CommandCall& call, const app::AppHandle& app) const;

 private:
  std::optional<std::string> variable(std::string_view name) const;
  std::string identifier_;
  app::Environment env_;
  LazyInotifyHub watch_hub_;  // every watch of every web view
};

}  // namespace wendro::plugins::fs
