// The "log" plug-in: the log file. Its set-up opens the file in the application's log
// directory and installs the process's logger, so every warning and error of the shell and
// its plug-ins becomes one line of the file. The page command "log" exists, but no page is
// granted it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "wendro/core/logger.h"
#include "wendro/host/plugin.h"
#include "wendro/modules/path/base_directories.h"
#include "wendro/plugins/log/rotating_log_file.h"

namespace wendro::plugins {

struct LogOptions {
  std::uint64_t size_limit = 40000;
  // Pending bytes kept while the file cannot be written: one full file's worth.
  std::size_t pending_limit = 40000;
  LogLevel level = LogLevel::Warn;
};

class LogPlugin final : public app::Plugin {
 public:
  LogPlugin(LogOptions options = {}, app::Environment env = app::Environment::process());

  std::string_view name() const override { return "log"; }
  // Resolves the directory, creates it, opens (and when full begins anew) the file and
  // installs the logger. Fails with the system's text, or when a logger is installed already.
  Status setup(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;

  // The file's path once set up.
  std::string file_path() const;

 private:
  struct Writer {
    std::mutex mutex;
    std::unique_ptr<RotatingLogFile> file;
  };
  static void write_record(Writer& writer, LogLevel level, std::string_view target,
                           std::string_view message);

  LogOptions options_;
  app::Environment env_;
  std::shared_ptr<Writer> writer_ = std::make_shared<Writer>();
};

// Creates `dir` and its missing parents (mode 0777 before the umask) unless the path
// exists, whatever it is.
Status create_log_directory(const std::string& dir);

}  // namespace wendro::plugins
