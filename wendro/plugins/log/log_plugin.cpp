/*
 * Connects the process's logger to one log file and offers a page command that logs by the same
 * route. setup prepares the directory and the file, then installs a callback that formats each
 * record, appends it and flushes at once. The Writer, with its mutex and file, is shared between
 * the plug-in and that callback, and records from several threads take turns on the mutex. A
 * failed flush is reported on standard error and not to whoever logged.
 */
#include "wendro/plugins/log/log_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "wendro/core/os_error.h"
#include "wendro/host/app_context.h"
#include "wendro/ipc/arguments.h"
#include "wendro/plugins/log/log_line.h"

namespace wendro::plugins {

namespace {

// The fallback when a record cannot be written: on standard error, without a final line
// feed. A failure to write it is ignored.
void report_failure(const std::string& line, const std::string& record, const std::string& error) {
  const std::string text = "Error performing logging.\n\tattempted to log: " + line +
                           "\n\trecord: " + record + "\n\tlogging error: " + error;
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the next round goes on from `done`.
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

Status create_log_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return {};
  // Every prefix in turn; the ones that exist already are passed over.
  for (std::size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1)) {
    const std::string prefix = pos == std::string::npos ? dir : dir.substr(0, pos);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      return make_error(os_error_text(errno));
    if (pos == std::string::npos) break;
  }
  return {};
}

LogPlugin::LogPlugin(LogOptions options, app::Environment env)
    : options_(options), env_(std::move(env)) {}

Status LogPlugin::setup(app::AppHandle& app, const nlohmann::json&) {
  const auto& config = app.context().configuration;
  auto dir = app::app_log_dir(env_, config.identifier);
  if (!dir) return make_error(dir.error());
  if (auto created = create_log_directory(*dir); !created) return created;
  auto file = std::make_unique<RotatingLogFile>(*dir + "/" + log_file_name(config.product_name),
                                                options_.size_limit, options_.pending_limit);
  if (auto opened = file->open(); !opened) return opened;
  // Must be set before the logger is installed, because write_record uses the file without testing
  // for null.
  writer_->file = std::move(file);
  // The callback holds its own reference to the Writer, so the mutex and the file live as long as
  // the logger keeps the callback, even after the plug-in is gone.
  const bool installed = app.logger().install(
      [writer = writer_](LogLevel level, std::string_view target, std::string_view message) {
        write_record(*writer, level, target, message);
      },
      options_.level);
  if (!installed)
    return make_error("attempted to set a logger after the logging system was already initialized");
  return {};
}

void LogPlugin::write_record(Writer& writer, LogLevel level, std::string_view target,
                             std::string_view message) {
  // Formatting happens before the lock; the append and the flush of one record under it.
  std::string line = format_log_line(current_utc(), level, target, message);
  std::lock_guard lock(writer.mutex);
  writer.file->append(line + "\n");
  // After a failure the record stays pending in the file object, so a line reported here can still
  // reach the file with a later flush.
  if (auto flushed = writer.file->flush(); !flushed)
    report_failure(line, debug_record(level, target, message), flushed.error());
}

std::string LogPlugin::file_path() const {
  return writer_->file ? writer_->file->path() : "";
}

bool LogPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (call.command != "log") return false;
  // Page levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
  auto level = ipc::required_arg<std::uint8_t>(call, "level");
  // A rejected call has been dealt with, hence true; false is only for commands other than "log".
  if (!level) return (call.resolver.reject(level.error()), true);
  if (*level < 1 || *level > 5) {
    call.resolver.reject(
        "invalid args `level` for command `log`: " +
        ipc::invalid_value_text(nlohmann::json(*level), "a log level from 1 to 5"));
    return true;
  }
  auto message = ipc::required_arg<std::string>(call, "message");
  if (!message) return (call.resolver.reject(message.error()), true);
  auto location = ipc::optional_arg<std::string>(call, "location");
  if (!location) return (call.resolver.reject(location.error()), true);
  const std::string target = *location ? "webview:" + **location : "webview";
  // Page levels start at 1 and LogLevel at 0, so 4 (warn) becomes 3. The range test above keeps
  // the cast within the enumerators.
  app.logger().log(static_cast<LogLevel>(*level - 1), target, *message);
  call.resolver.resolve(nullptr);
  return true;
}

}  // namespace wendro::plugins
