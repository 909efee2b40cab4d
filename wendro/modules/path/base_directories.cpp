/*
 * Resolves the user's, the application's and the program's directories to path strings, without
 * creating a directory or testing that it exists. Home is the base: the XDG directories use their
 * variable or fall back to a path under home, and the application's directories append the
 * identifier to those. The user folders such as Music are read from user-dirs.dirs in the
 * configuration directory. base_directory picks the function for a given number of the page API. A
 * failure is handed up unchanged, so a missing home surfaces with the same text from every
 * directory that needs it. Nothing is cached; each call looks its sources up again.
 */
#include "wendro/modules/path/base_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace wendro::app {

namespace {

// `user` is kept as a function and called at each lookup, not once here, so a user id that changes
// later in the process is still followed.
Environment process_environment(uid_t (*user)()) {
  return Environment(
      [](const std::string& name) -> std::optional<std::string> {
        // getenv hands out a pointer into the environment, which a later setenv may invalidate, so
        // the text is copied at once. A variable that is set but empty comes back as an empty
        // string, not as nullopt; callers decide what that means.
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
      },
      [user]() -> std::optional<std::string> {
        // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // getpwuid_r returns 0 with `found` left null when the user simply has no entry, so both
        // are tested. An empty home field counts as no home too.
        if (getpwuid_r(user(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
            !found->pw_dir || !*found->pw_dir) {
          return std::nullopt;
        }
        // pw_dir points into `buffer`, which ends with this call, so the caller gets a copy.
        return std::string(found->pw_dir);
      });
}

}  // namespace

Environment Environment::process() {
  return process_environment(geteuid);
}
Environment Environment::process_real_user() {
  return process_environment(getuid);
}

Result<std::string> home_dir(const Environment& env) {
  // An empty HOME counts as unset: with HOME="" and a password entry of "/home/u" the answer is
  // "/home/u".
  if (auto home = env.get("HOME"); home && !home->empty()) return *home;
  if (auto home = env.passwd_home()) return *home;
  return make_error(std::string(kNoHomeText));
}

namespace {

// `variable` when it holds an absolute path, else home + "/" + fallback.
Result<std::string> xdg_dir(const Environment& env, const char* variable, const char* fallback) {
  // A relative or empty value is ignored rather than reported, as the XDG rules ask.
  // XDG_DATA_HOME="data" with HOME="/home/u" therefore gives "/home/u/.local/share".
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
  // Built on app_data_dir, so setting XDG_DATA_HOME moves the logs and the web view's data along
  // with the application's data.
  auto dir = app_data_dir(env, identifier);
  if (!dir) return dir;
  return *dir + "/logs";
}

Result<std::string> app_webview_data_dir(const Environment& env, std::string_view identifier) {
  auto dir = app_data_dir(env, identifier);
  if (!dir) return dir;
  return *dir + "/webview";
}

Result<std::string> app_config_dir(const Environment& env, std::string_view identifier) {
  auto dir = config_dir(env);
  if (!dir) return dir;
  return *dir + "/" + std::string(identifier);
}

Result<std::string> app_cache_dir(const Environment& env, std::string_view identifier) {
  auto dir = cache_dir(env);
  if (!dir) return dir;
  return *dir + "/" + std::string(identifier);
}

Result<std::string> runtime_dir(const Environment& env) {
  if (auto v = env.get("XDG_RUNTIME_DIR"); v && v->starts_with('/')) return *v;
  return make_error("XDG_RUNTIME_DIR is not set to an absolute path");
}

Result<std::string> executable_dir(const Environment& env) {
  return xdg_dir(env, "XDG_BIN_HOME", ".local/bin");
}

Result<std::string> font_dir(const Environment& env) {
  auto data = data_dir(env);
  if (!data) return data;
  return *data + "/fonts";
}

std::string temp_dir(const Environment& env) {
  if (auto v = env.get("TMPDIR"); v && v->starts_with('/')) return *v;
  return "/tmp";
}

namespace {

std::string_view user_dir_key(UserDirectory which) {
  switch (which) {
    case UserDirectory::Desktop:
      return "XDG_DESKTOP_DIR";
    case UserDirectory::Documents:
      return "XDG_DOCUMENTS_DIR";
    case UserDirectory::Download:
      return "XDG_DOWNLOAD_DIR";
    case UserDirectory::Music:
      return "XDG_MUSIC_DIR";
    case UserDirectory::Pictures:
      return "XDG_PICTURES_DIR";
    case UserDirectory::PublicShare:
      return "XDG_PUBLICSHARE_DIR";
    case UserDirectory::Templates:
      return "XDG_TEMPLATES_DIR";
    case UserDirectory::Videos:
      return "XDG_VIDEOS_DIR";
  }
  return "";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is dropped at the end only, so a file with CRLF line ends parses like any
  // other.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Scans the whole text first and expands only the value that is left at the end. With home
// "/home/u", the line XDG_MUSIC_DIR="$HOME/Music/" leaves "$HOME/Music/", which becomes
// "/home/u/Music/" and then, without its trailing slash, "/home/u/Music".
Result<std::string> user_dir_from_text(std::string_view text, UserDirectory which,
                                       std::string_view home) {
  const std::string_view key = user_dir_key(which);
  std::optional<std::string> found;
  // Lines of the form KEY="value"; the last line for a key wins, as a shell would read it.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline: `end` is npos then, the substr above took the rest, and
    // the empty text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    // The complete name before the "=" must match, with blanks around it allowed; a line such as
    // "export XDG_MUSIC_DIR=..." is passed over.
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    std::string_view quoted = trim(line.substr(eq + 1));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
      // A malformed line also discards a good value from an earlier one, because the last line for
      // the key counts even when it is bad.
      found.reset();
      continue;
    }
    std::string value;
    bool ok = true;
    // Runs strictly between the two quotes: for "ab", size 4, i takes 1 and 2.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      char c = quoted[i];
      if (c == '\\') {
        // A backslash right before the final quote escapes that quote, so the string is never
        // closed. For "a\" the size is 4 and the backslash sits at 2, and 2 + 2 >= 4 rejects it.
        if (i + 2 >= quoted.size()) {
          ok = false;
          break;
        }
        c = quoted[++i];
      } else if (c == '"') {
        ok = false;
        break;
      }
      value += c;
    }
    if (!ok) {
      found.reset();
      continue;
    }
    found = std::move(value);
  }
  const std::string missing = std::string(key) + " is not set in user-dirs.dirs";
  if (!found) return make_error(missing);
  std::string value = *found;
  // The name must end there or be followed by "/": "$HOMEDIR/x" is not expanded and fails below as
  // a value that is not absolute.
  if (value == "$HOME" || value.starts_with("$HOME/")) {
    if (home.empty()) return make_error(std::string(kNoHomeText));
    // 5 is the length of "$HOME"; the rest keeps its leading slash.
    value = std::string(home) + value.substr(5);
  } else if (!value.starts_with('/')) {
    return make_error(missing);
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  return value;
}

Result<std::string> user_dir(const Environment& env, UserDirectory which) {
  auto config = config_dir(env);
  if (!config) return config;
  std::ifstream in(*config + "/user-dirs.dirs", std::ios::binary);
  if (!in) {
    return make_error(std::string(user_dir_key(which)) + " is not set in user-dirs.dirs");
  }
  std::ostringstream text;
  text << in.rdbuf();
  // A missing home is no failure yet, since an entry with an absolute path does not need one. An
  // empty view is passed on, and the parser reports it only for a "$HOME" value.
  auto home = home_dir(env);
  return user_dir_from_text(text.str(), which, home ? std::string_view(*home) : std::string_view());
}

namespace {

Result<std::string> program_dir() {
  char buffer[4096];
  // readlink cuts a long target short without saying so and adds no terminating zero. A result
  // that fills the buffer may be truncated and is treated as a failure; otherwise `n` gives the
  // length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
    return make_error("the directory of the running program could not be found");
  }
  std::string exe(buffer, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  // A program directly in the root, "/app", gives "/" instead of an empty string;
  // "/opt/app/bin/app" gives "/opt/app/bin".
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace

Result<std::string> base_directory(const Environment& env, BaseDirectory which,
                                   std::string_view identifier) {
  // There is no default case, so a compiler can warn when a new enumerator is left out.
  // `identifier` matters only to the App cases.
  switch (which) {
    case BaseDirectory::Audio:
      return user_dir(env, UserDirectory::Music);
    case BaseDirectory::Cache:
      return cache_dir(env);
    case BaseDirectory::Config:
      return config_dir(env);
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return data_dir(env);
    case BaseDirectory::Document:
      return user_dir(env, UserDirectory::Documents);
    case BaseDirectory::Download:
      return user_dir(env, UserDirectory::Download);
    case BaseDirectory::Picture:
      return user_dir(env, UserDirectory::Pictures);
    case BaseDirectory::Public:
      return user_dir(env, UserDirectory::PublicShare);
    case BaseDirectory::Video:
      return user_dir(env, UserDirectory::Videos);
    case BaseDirectory::Resource:
      return program_dir();
    case BaseDirectory::Temp:
      return temp_dir(env);
    case BaseDirectory::AppConfig:
      return app_config_dir(env, identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return app_data_dir(env, identifier);
    case BaseDirectory::AppCache:
      return app_cache_dir(env, identifier);
    case BaseDirectory::AppLog:
      return app_log_dir(env, identifier);
    case BaseDirectory::Desktop:
      return user_dir(env, UserDirectory::Desktop);
    case BaseDirectory::Executable:
      return executable_dir(env);
    case BaseDirectory::Font:
      return font_dir(env);
    case BaseDirectory::Home:
      return home_dir(env);
    case BaseDirectory::Runtime:
      return runtime_dir(env);
    case BaseDirectory::Template:
      return user_dir(env, UserDirectory::Templates);
  }
  return make_error("unknown base directory");
}

}  // namespace wendro::app
