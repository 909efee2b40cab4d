/*
 * Lists the launcher commands for a URL and runs them through the given starter until it reports
 * success. With a starter that only waits for the exec, a launcher that starts and fails later
 * ends the chain too.
 */
#include "wendro/plugins/opener/launcher_chain.h"

namespace wendro::plugins {

std::vector<std::vector<std::string>> launcher_commands(const std::string& url, bool wsl) {
  std::vector<std::vector<std::string>> chain;
  if (wsl) chain.push_back({"wslview", url});
  chain.push_back({"xdg-open", url});
  chain.push_back({"gio", "open", url});
  chain.push_back({"gnome-open", url});
  chain.push_back({"kde-open", url});
  return chain;
}

Status open_with_launchers(const std::string& url, bool wsl, const Starter& start) {
  Status last;
  for (const auto& argv : launcher_commands(url, wsl)) {
    last = start(argv);
    if (last) return last;
  }
  return last;
}

}  // namespace wendro::plugins
