// The "path" core module: the base directories of this system and paths as text.
//   resolve_directory {directory: BaseDirectory number, path?} -> the directory (joined with path)
//   resolve {paths} -> absolute path       normalize {path}     join {paths}
//   dirname {path}    extname {path}       basename {path, ext?}  is_absolute {path} -> boolean
#pragma once

#include <string>

#include "wendro/host/plugin.h"
#include "wendro/modules/path/base_directories.h"

namespace wendro::app {

class PathPlugin final : public Plugin {
 public:
  // `identifier` names the application's own directories.
  PathPlugin(std::string identifier, Environment env)
      : identifier_(std::move(identifier)), env_(std::move(env)) {}
  std::string_view name() const override { return "path"; }
  // Defines __WENDRO_INTERNALS__.plugins.path ({sep, delimiter}).
  std::optional<std::string> page_script() const override;
  bool handle(ipc::CommandCall& call, AppHandle& app) override;

 private:
  std::string identifier_;
  Environment env_;
};

// The `directory` number of the page API as a base directory; fails with
// "unknown base directory {n}" for any other number.
Result<BaseDirectory> base_directory_from_number(std::int64_t n);

}  // namespace wendro::app
