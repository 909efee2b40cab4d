// The user's base directories as the XDG rules give them: home, data, config, cache.
// One place for the rules; the log file, the start-at-login entry, the path module and the
// file-system scopes all resolve their directories through here.
//
// Everything reads the process environment through an `Environment`, so tests can give
// their own; `Environment::process()` is the real one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::app {

class Environment {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
  // `home_from_passwd` answers the password database's home of the running user.
  Environment(Lookup lookup, std::function<std::optional<std::string>()> home_from_passwd)
      : lookup_(std::move(lookup)), passwd_home_(std::move(home_from_passwd)) {}
  // The process environment (getenv) and the password database (getpwuid_r) entry of the
  // effective user.
  static Environment process();
  // The same, but the password database entry of the real user.
  static Environment process_real_user();

  std::optional<std::string> get(const std::string& name) const { return lookup_(name); }
  std::optional<std::string> passwd_home() const { return passwd_home_(); }

 private:
  Lookup lookup_;
  std::function<std::optional<std::string>()> passwd_home_;
};

// `HOME` when set and not empty, else the password database's home; an error when neither.
Result<std::string> home_dir(const Environment& env);
// `XDG_DATA_HOME` when it begins with "/", else home + "/.local/share".
Result<std::string> data_dir(const Environment& env);
// `XDG_CONFIG_HOME` when it begins with "/", else home + "/.config".
Result<std::string> config_dir(const Environment& env);
// `XDG_CACHE_HOME` when it begins with "/", else home + "/.cache".
Result<std::string> cache_dir(const Environment& env);

// The XDG user directories named in "user-dirs.dirs" of the configuration directory.
enum class UserDirectory {
  Desktop,
  Documents,
  Download,
  Music,
  Pictures,
  PublicShare,
  Templates,
  Videos
};
// The directory the file names for `which` ("XDG_DESKTOP_DIR" and so on): a value
// "$HOME/..." under the home directory or an absolute path. An error when the file, the
// key or the home directory is missing or the value is neither form.
Result<std::string> user_dir(const Environment& env, UserDirectory which);
// The same from the file's text (`home` for "$HOME").
Result<std::string> user_dir_from_text(std::string_view text, UserDirectory which,
                                       std::string_view home);

// `XDG_RUNTIME_DIR` when it begins with "/"; an error otherwise.
Result<std::string> runtime_dir(const Environment& env);
// `XDG_BIN_HOME` when it begins with "/", else home + "/.local/bin".
Result<std::string> executable_dir(const Environment& env);
// data_dir + "/fonts".
Result<std::string> font_dir(const Environment& env);
// `TMPDIR` when it begins with "/", else "/tmp".
std::string temp_dir(const Environment& env);

// The application's own directories under its identifier.
// data_dir/identifier
Result<std::string> app_data_dir(const Environment& env, std::string_view identifier);
// data_dir/identifier/logs
Result<std::string> app_log_dir(const Environment& env, std::string_view identifier);
// data_dir/identifier/webview: everything the web view stores (cookies, storage, caches).
// Like the log directory it lies inside the application data directory but is no part of
// what pages reach through the file-system scope.
Result<std::string> app_webview_data_dir(const Environment& env, std::string_view identifier);
// config_dir/identifier
Result<std::string> app_config_dir(const Environment& env, std::string_view identifier);
// cache_dir/identifier
Result<std::string> app_cache_dir(const Environment& env, std::string_view identifier);

// The base directories of the page API's path namespace, by the numbers it sends.
enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};
inline constexpr int kFirstBaseDirectory = 1;
inline constexpr int kLastBaseDirectory = 23;

// The directory `which` stands for on this system; the application's own directories are
// under `identifier`. The resource directory is the directory of the running program.
// Errors: the failures above, "unknown directory" texts of the user directories.
Result<std::string> base_directory(const Environment& env, BaseDirectory which,
                                   std::string_view identifier);

// "No home directory could be found" text of the failures above.
inline constexpr std::string_view kNoHomeText = "could not find the home directory";

}  // namespace wendro::app
