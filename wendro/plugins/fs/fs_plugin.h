// The file-system plug-in "fs": the commands of fs_commands.h, each run on the task run
// time inside the scope of the call (the tables' command and global scopes and the
// files dropped onto a window).
#pragma once

#include <string>

#include "wendro/host/plugin.h"
#include "wendro/modules/path/base_directories.h"
#include "wendro/plugins/fs/inotify_hub.h"
#include "wendro/plugins/fs/path_guard.h"

namespace wendro::plugins::fs {

class FsPlugin final : public app::Plugin, public app::PageFileAccess {
 public:
  // `identifier` names the application's own directories; `env` is where the scope
  // variables and the base directories are read from.
  FsPlugin(std::string identifier, app::Environment env);
  std::string_view name() const override { return "fs"; }
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

  // The scope of a call admitted by `grants`: their command scopes and the global scope
  // "fs" (each converted once per process through the access control), the dropped paths,
  // and, denied whatever these say, the web view's stores and the log directory.
  Result<PathScope> scope_for(const std::vector<acl::CommandGrant>& grants,
                              const app::AppHandle& app) const;

  // A file a page names elsewhere (an image path) is read as "read_file" would read it for
  // that page: in the scope of the grants its web view has for "read_file" (none: nothing
  // is admitted).
  Result<std::vector<std::uint8_t>> read_for_page(const app::AppHandle& app,
                                                  const ipc::CommandCall& caller,
                                                  const std::string& path,
                                                  std::size_t max_bytes) const override;

 private:
  PathGuard guard_for(PathScope scope) const;
  std::optional<std::string> variable(std::string_view name) const;
  std::string identifier_;
  app::Environment env_;
  LazyInotifyHub watch_hub_;  // every watch of every web view
};

}  // namespace wendro::plugins::fs
