/*
 * Answers file-system commands by turning the grants of each call into a scope and running the
 * command inside it on a task. handle takes the call over; on the task, scope_for merges the
 * command's scope, the global one and the dropped paths, guard_for adds the base directories and
 * the working directory, and run_fs_command answers the resolver. read_for_page goes through the
 * same scope and guard steps, but reads on its caller's thread and returns the bytes.
 */
#include "wendro/plugins/fs/fs_plugin.h"

#include <unistd.h>

#include <climits>

#include "wendro/acl/access_control.h"
#include "wendro/event/dropped_paths.h"
#include "wendro/modules/path/path_plugin.h"
#include "wendro/modules/path/path_text.h"
#include "wendro/plugins/fs/fs_commands.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins::fs {

FsPlugin::FsPlugin(std::string identifier, app::Environment env)
    : identifier_(std::move(identifier)), env_(std::move(env)) {}

// The name is matched whole, dollar sign included. The two empty results differ: nullopt is for a
// name outside the table, an empty string for a listed name whose directory this environment does
// not give. $LOG and $APPLOG lead to the same directory.
std::optional<std::string> FsPlugin::variable(std::string_view name) const {
  using app::BaseDirectory;
  static const std::pair<std::string_view, BaseDirectory> kVariables[] = {
      {"$APPCACHE", BaseDirectory::AppCache}, {"$APPCONFIG", BaseDirectory::AppConfig},
      {"$APPDATA", BaseDirectory::AppData},   {"$APPLOCALDATA", BaseDirectory::AppLocalData},
      {"$APPLOG", BaseDirectory::AppLog},     {"$AUDIO", BaseDirectory::Audio},
      {"$CACHE", BaseDirectory::Cache},       {"$CONFIG", BaseDirectory::Config},
      {"$DATA", BaseDirectory::Data},         {"$DESKTOP", BaseDirectory::Desktop},
      {"$DOCUMENT", BaseDirectory::Document}, {"$DOWNLOAD", BaseDirectory::Download},
      {"$EXE", BaseDirectory::Executable},    {"$FONT", BaseDirectory::Font},
      {"$HOME", BaseDirectory::Home},         {"$LOCALDATA", BaseDirectory::LocalData},
      {"$LOG", BaseDirectory::AppLog},        {"$PICTURE", BaseDirectory::Picture},
      {"$PUBLIC", BaseDirectory::Public},     {"$RESOURCE", BaseDirectory::Resource},
      {"$RUNTIME", BaseDirectory::Runtime},   {"$TEMP", BaseDirectory::Temp},
      {"$TEMPLATE", BaseDirectory::Template}, {"$VIDEO", BaseDirectory::Video},
  };
  for (const auto& [variable, which] : kVariables) {
    if (variable != name) continue;
    auto dir = app::base_directory(env_, which, identifier_);
    return dir ? *dir : std::string();  // unknown here: the entry is dropped
  }
  return std::nullopt;
}

// A failure in either the command or the global entries fails the whole call, so no scope is built
// with part of its denials missing.
Result<PathScope> FsPlugin::scope_for(const std::vector<acl::CommandGrant>& grants,
                                      const app::AppHandle& app) const {
  const acl::AccessControl& access = app.access();
  const acl::EntryConverter<FsScopeEntry> convert = [this](const nlohmann::json& value) {
    return convert_fs_scope_entry(value, [this](std::string_view name) { return variable(name); });
  };
  auto command = access.command_scope_entries(grants, convert);
  if (!command) return make_error(command.error());
  auto global = access.global_scope_entries("fs", convert);
  if (!global) return make_error(global.error());
  // The global entries are added to the command's, they do not replace them: two allow entries
  // from the command and three global ones make five, and a denial from either side stays in the
  // list.
  acl::ScopeEntries<FsScopeEntry> entries = std::move(command).value();
  entries.allow.insert(entries.allow.end(), global->allow.begin(), global->allow.end());
  entries.deny.insert(entries.deny.end(), global->deny.begin(), global->deny.end());
  // The web view's own stores and the log directory lie inside the application data
  // directory, but no page reaches them, whatever the grants say.
  for (const auto& dir :
       {app::app_webview_data_dir(env_, identifier_), app::app_log_dir(env_, identifier_)}) {
    if (!dir) continue;
    entries.deny.push_back(FsScopeEntry{app::normalize_path(*dir), ""});
    entries.deny.push_back(FsScopeEntry{app::normalize_path(*dir), "**"});
  }
  // Read anew for every call, so a file dropped after this point counts from the next call on.
  std::vector<event::DroppedPath> dropped;
  if (auto paths = app.dropped_paths()) dropped = paths->entries();
  return PathScope::build(entries, dropped);
}

// A base directory number is resolved only when the guard calls the function, and a number that
// names no directory comes back as an error. Where getcwd fails, for example because the directory
// was deleted, "/" stands in for it.
PathGuard FsPlugin::guard_for(PathScope scope) const {
  char cwd[PATH_MAX];
  return PathGuard(
      std::move(scope),
      [this](std::int64_t n) -> Result<std::string> {
        auto which = app::base_directory_from_number(n);
        if (!which) return make_error(which.error());
        return app::base_directory(env_, *which, identifier_);
      },
      ::getcwd(cwd, sizeof cwd) ? cwd : "/");
}

// False leaves the call untouched. True says only that it was taken: the answer, a scope error
// included, comes later through the resolver.
bool FsPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (!is_fs_command(call.command)) return false;
  // The call is moved into the task, so nothing after this statement may read it here.
  app.tasks().spawn([this, &app, call = std::move(call)]() mutable {
    auto scope = scope_for(call.grants, app);
    if (!scope) return call.resolver.reject(scope.error());
    run_fs_command(call, guard_for(std::move(scope).value()), app.resources(call.webview_label),
                   watch_hub_);
  });
  return true;
}

Result<std::vector<std::uint8_t>> FsPlugin::read_for_page(const app::AppHandle& app,
                                                          const ipc::CommandCall& caller,
                                                          const std::string& path,
                                                          std::size_t max_bytes) const {
  auto grants = app.access().admitted_grants("plugin:fs|read_file", caller.window_label,
                                             caller.webview_label, caller.origin);
  PathScope scope;  // admits nothing
  // Missing grants are no error at this point: the empty scope stays, and the read itself is
  // refused as a forbidden path.
  if (grants) {
    auto granted = scope_for(*grants, app);
    if (!granted) return make_error(granted.error());
    scope = std::move(granted).value();
  }
  return read_guarded_file(guard_for(std::move(scope)), path, max_bytes);
}

}  // namespace wendro::plugins::fs
