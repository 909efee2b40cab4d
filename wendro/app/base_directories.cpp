/*
 * Resolves a directory from the specific to the general: the application's directories extend
 * data_dir, which takes its XDG variable or falls back to home_dir. An error from home_dir passes
 * up unchanged. The results are plain strings; nothing here creates a directory or checks that it
 * exists.
 */
#include "wendro/app/base_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace wendro::app {

Environment Environment::process() {
  return Environment(
      [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
      },
      []() -> std::optional<std::string> {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf answers -1 when it has no limit to give, and the buffer then gets 16384 bytes.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A user without an entry is no error for getpwuid_r: it returns 0 and leaves found null.
        // pw_dir points into the buffer, so the path is copied out before returning.
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
            !found->pw_dir || !*found->pw_dir) {
          return std::nullopt;
        }
        return std::string(found->pw_dir);
      });
}

Result<std::string> home_dir(const Environment& env) {
  if (auto home = env.get("HOME"); home && !home->empty()) return *home;
  if (auto home = env.passwd_home()) return *home;
  return make_error(std::string(kNoHomeText));
}

namespace {

// `variable` when it holds an absolute path, else home + "/" + fallback.
Result<std::string> xdg_dir(const Environment& env, const char* variable, const char* fallback) {
  // With `XDG_DATA_HOME=/srv/data` the result is `/srv/data`; with the relative value `data` and
  // `HOME=/home/user` it is `/home/user/.local/share`.
  if (auto v = env.get(variable); v && v->starts_with('/')) return *v;
  auto home = home_dir(env);
  if (!home) return home;
  return *home + "/" + fallback;
}

}  // namespace

Result<std::string> data_dir(const Environment& env) {
  return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}
Result<std::string> config_dir(const Environment& env) {
  return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
}
Result<std::string> cache_dir(const Environment& env) {
  return xdg_dir(env, "XDG_CACHE_HOME", ".cache");
}

Result<std::string> app_data_dir(const Environment& env, std::string_view identifier) {
  auto data = data_dir(env);
  if (!data) return data;
  return *data + "/" + std::string(identifier);
}

Result<std::string> app_log_dir(const Environment& env, std::string_view identifier) {
  auto dir = app_data_dir(env, identifier);
  if (!dir) return dir;
  return *dir + "/logs";
}

}  // namespace wendro::app
