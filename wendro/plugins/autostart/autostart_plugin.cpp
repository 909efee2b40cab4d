/*
 * Writes, removes and looks for the desktop entry that starts the program at login, and offers
 * this as three page commands. setup has to run first: it fixes the product name, which becomes
 * the file name, and the program path, which goes into the Exec line. handle only matches the
 * command and spawns a task, which does the file work and answers through the call's resolver. No
 * on/off state is kept in memory: the file's existence is the state.
 */
#include "wendro/plugins/autostart/autostart_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "wendro/core/os_error.h"
#include "wendro/host/app_context.h"
#include "wendro/plugins/autostart/autostart_entry.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins {

namespace {

// readlink neither terminates the text nor reports that it was cut, so a result that fills the
// buffer counts as possibly incomplete. The buffer is then doubled and the link read again: a path
// of exactly 256 bytes takes a second round with 512.
Result<std::string> read_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return make_error(os_error_text(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// One write may take only part of the text, so `done` marks where the next one starts. An
// interrupted call is repeated, and a write of zero bytes is an error, since the loop would
// otherwise never end.
Status write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(errno));
    if (n == 0) return make_error("failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

AutostartPlugin::AutostartPlugin(std::vector<std::string> arguments, app::Environment env,
                                 std::optional<std::string> executable)
    : arguments_(std::move(arguments)), env_(std::move(env)), executable_(std::move(executable)) {}

Status AutostartPlugin::setup(app::AppHandle& app, const nlohmann::json&) {
  name_ = app.context().configuration.product_name;
  std::string executable;
  if (executable_) {
    executable = *executable_;
  } else {
    // Read even when APPIMAGE is set: a process without a readable executable fails here.
    auto read = read_executable_path();
    if (!read) return make_error(read.error());
    executable = std::move(*read);
  }
  program_ = autostart_program_path(env_.get("APPIMAGE"), executable);
  return {};
}

Result<std::string> AutostartPlugin::entry_path() const {
  auto dir = autostart_directory(env_);
  if (!dir) return dir;
  return *dir + "/" + name_ + ".desktop";
}

// Enabling again rewrites the file, so the entry takes on the current program path and arguments.
Status AutostartPlugin::enable() const {
  auto dir = autostart_directory(env_);
  if (!dir) return make_error(dir.error());
  struct stat st {};
  // Only the last directory is created: a missing ".config" fails the command.
  if (::stat(dir->c_str(), &st) != 0 && ::mkdir(dir->c_str(), 0777) != 0)
    return make_error(os_error_text(errno));
  const std::string path = *dir + "/" + name_ + ".desktop";
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(os_error_text(errno));
  Status written = write_all(fd, autostart_entry_content(name_, program_, arguments_));
  // close can be the first to report a failed write. Its error counts only if the writing went
  // well, so that an earlier error is the one answered.
  if (::close(fd) != 0 && written) return make_error(os_error_text(errno));
  return written;
}

Status AutostartPlugin::disable() const {
  auto path = entry_path();
  if (!path) return make_error(path.error());
  struct stat st {};
  // Nothing to remove counts as success, so disabling twice does not fail.
  if (::stat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) return make_error(os_error_text(errno));
  return {};
}

Result<bool> AutostartPlugin::is_enabled() const {
  auto path = entry_path();
  if (!path) return make_error(path.error());
  struct stat st {};
  return ::stat(path->c_str(), &st) == 0;
}

// Returns false for a command that is not in the table. True only means that the task was spawned;
// success or failure reaches the page later through the resolver.
bool AutostartPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  using Work = ipc::Answer (*)(const AutostartPlugin&);
  static const std::pair<std::string_view, Work> kCommands[] = {
      {"enable",
       [](const AutostartPlugin& p) {
         auto done = p.enable();
         return done ? ipc::Answer::value(nullptr) : ipc::Answer::error_text(done.error());
       }},
      {"disable",
       [](const AutostartPlugin& p) {
         auto done = p.disable();
         return done ? ipc::Answer::value(nullptr) : ipc::Answer::error_text(done.error());
       }},
      {"is_enabled",
       [](const AutostartPlugin& p) {
         auto on = p.is_enabled();
         return on ? ipc::Answer::value(*on) : ipc::Answer::error_text(on.error());
       }},
  };
  for (const auto& [command, work] : kCommands) {
    if (call.command != command) continue;
    // The task holds its own copy of the resolver, because `call` is only borrowed here. It uses
    // `this`, so the plug-in must outlive its tasks.
    app.tasks().spawn(
        [this, work = work, resolver = call.resolver] { resolver.answer(work(*this)); });
    return true;
  }
  return false;
}

}  // namespace wendro::plugins
