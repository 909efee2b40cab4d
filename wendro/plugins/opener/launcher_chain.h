// The desktop programs that open a URL, tried in order until one starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins {

// wslview (only on WSL), xdg-open, gio open, gnome-open, kde-open; each with `url` last.
std::vector<std::vector<std::string>> launcher_commands(const std::string& url, bool wsl);

using Starter = std::function<Status(const std::vector<std::string>& argv)>;

// Starts the first command of the chain that starts; when none does, the last one's error.
Status open_with_launchers(const std::string& url, bool wsl, const Starter& start);

}  // namespace wendro::plugins
