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
  // The process environment (getenv) and the password database (getpwuid_r).
  static Environment process();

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

// The application's own directories under its identifier.
// data_dir/identifier
Result<std::string> app_data_dir(const Environment& env, std::string_view identifier);
// data_dir/identifier/logs
Result<std::string> app_log_dir(const Environment& env, std::string_view identifier);

// "No home directory could be found" text of the failures above.
inline constexpr std::string_view kNoHomeText = "could not find the home directory";

}  // namespace wendro::app
