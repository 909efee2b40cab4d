/*
 * Answers the page's path commands by reading the arguments, handing the work to base_directories
 * or path_text, and settling the call's resolver. Apart from is_absolute, results go through
 * answer_path, which turns an error into a rejection and insists on UTF-8. Only resolve_directory
 * depends on the environment, and only resolve on the current directory; the other commands work
 * on the text alone.
 */
#include "wendro/modules/path/path_plugin.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "wendro/core/utf8.h"
#include "wendro/ipc/arguments.h"
#include "wendro/modules/path/path_text.h"
#include "wendro/page/page_scripts.h"

namespace wendro::app {

// The check has to come before the cast. The enumerators run without gaps from 1 to 23, so each
// number that passes names one of them; 0 and 24 are refused.
Result<BaseDirectory> base_directory_from_number(std::int64_t n) {
  if (n < kFirstBaseDirectory || n > kLastBaseDirectory) {
    return make_error("unknown base directory " + std::to_string(n));
  }
  return static_cast<BaseDirectory>(n);
}

namespace {

void answer_path(const ipc::CommandCall& call, const Result<std::string>& path) {
  if (!path) return call.resolver.reject(path.error());
  // JSON strings must be UTF-8; a directory from the environment may not be.
  if (!g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) {
    return call.resolver.reject("path is not valid UTF-8: " + utf8_lossy(*path));
  }
  call.resolver.resolve(*path);
}

// getcwd fails, for instance, when the directory has been removed; "/" then keeps the results of
// "resolve" absolute.
std::string current_dir() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

}  // namespace

std::optional<std::string> PathPlugin::page_script() const {
  return std::string(page::path_plugin_script());
}

// Returns true once the call has been answered, be it resolved or rejected, and false for a
// command it does not know. The early exits use the comma operator to reject and return true in
// one statement.
bool PathPlugin::handle(ipc::CommandCall& call, AppHandle&) {
  const std::string& command = call.command;
  if (command == "resolve_directory") {
    auto number = ipc::required_arg<std::int64_t>(call, "directory");
    if (!number) return call.resolver.reject(number.error()), true;
    auto extra = ipc::optional_arg<std::string>(call, "path");
    if (!extra) return call.resolver.reject(extra.error()), true;
    auto which = base_directory_from_number(*number);
    if (!which) return call.resolver.reject(which.error()), true;
    auto dir = base_directory(env_, *which, identifier_);
    // Without a path, or with an empty one, the directory is returned as found, not normalised.
    // join_paths starts over at an absolute part, so "/home/u" with "/etc" gives "/etc".
    if (dir && extra->has_value() && !(*extra)->empty()) {
      dir = join_paths({*dir, **extra});
    }
    answer_path(call, dir);
    return true;
  }
  if (command == "resolve" || command == "join") {
    auto paths = ipc::required_arg<std::vector<std::string>>(call, "paths");
    if (!paths) return call.resolver.reject(paths.error()), true;
    answer_path(call,
                command == "join" ? join_paths(*paths) : resolve_paths(current_dir(), *paths));
    return true;
  }
  if (command == "normalize" || command == "dirname" || command == "extname" ||
      command == "basename" || command == "is_absolute") {
    auto path = ipc::required_arg<std::string>(call, "path");
    if (!path) return call.resolver.reject(path.error()), true;
    if (command == "is_absolute") {
      call.resolver.resolve(is_absolute_path(*path));
    } else if (command == "normalize") {
      answer_path(call, normalize_path(*path));
    } else if (command == "dirname") {
      answer_path(call, parent_path(*path));
    } else if (command == "extname") {
      answer_path(call, file_extension(*path));
    } else {
      auto ext = ipc::optional_arg<std::string>(call, "ext");
      if (!ext) return call.resolver.reject(ext.error()), true;
      // A missing `ext` acts as an empty one, and the name keeps its suffix.
      answer_path(call, file_name(*path, ext->value_or("")));
    }
    return true;
  }
  return false;
}

}  // namespace wendro::app
