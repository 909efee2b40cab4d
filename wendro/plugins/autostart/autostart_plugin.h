// The "autostart" plug-in: switches the start at login on and off by writing or removing
// the desktop entry "<product name>.desktop" in home/.config/autostart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wendro/host/plugin.h"
#include "wendro/modules/path/base_directories.h"

namespace wendro::plugins {

class AutostartPlugin final : public app::Plugin {
 public:
  // `arguments` go after the program on the Exec line. `env` gives HOME, APPIMAGE and the
  // password database (real user); `executable` the running program's path (the target of
  // /proc/self/exe when not given).
  explicit AutostartPlugin(std::vector<std::string> arguments,
                           app::Environment env = app::Environment::process_real_user(),
                           std::optional<std::string> executable = std::nullopt);

  std::string_view name() const override { return "autostart"; }
  // Fixes the name and program path; fails when the executable's path cannot be read.
  Status setup(app::AppHandle& app, const nlohmann::json& settings) override;
  // enable, disable, is_enabled: no arguments, each run as a task.
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

  const std::string& program_path() const { return program_; }

  // The commands' work, on the calling thread. Without a home directory each fails.
  Status enable() const;
  Status disable() const;
  // Whether the entry's file exists (one that cannot be examined counts as absent).
  Result<bool> is_enabled() const;

 private:
  Result<std::string> entry_path() const;

  std::vector<std::string> arguments_;
  app::Environment env_;
  std::optional<std::string> executable_;
  std::string name_;
  std::string program_;
};

}  // namespace wendro::plugins
