// Whether the program runs on the Windows Subsystem for Linux (and not in a container there).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wendro::plugins {

// What the test reads; each text is absent when its file cannot be read.
struct WslProbe {
  std::optional<std::string> osrelease;  // /proc/sys/kernel/osrelease
  std::optional<std::string> version;    // /proc/version
  bool dockerenv = false;                // /.dockerenv exists
  std::optional<std::string> cgroup;     // /proc/self/cgroup

  static WslProbe read_system();
};

// "microsoft" (any letter case) in the kernel release, or else in the kernel version, and
// no sign of Docker.
bool is_wsl(const WslProbe& probe);

}  // namespace wendro::plugins
