/*
 * Gathers kernel and container facts from the file system and judges them in a separate step, so
 * the judgement depends on the probe's values alone.
 */
#include "wendro/plugins/opener/wsl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace wendro::plugins {

namespace {

// Reads to the end without asking for a size, since files under /proc report 0. An empty file
// gives an empty text, not nullopt.
std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool mentions_microsoft(const std::optional<std::string>& text) {
  if (!text) return false;
  std::string lower(*text);
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("microsoft") != std::string::npos;
}

}  // namespace

WslProbe WslProbe::read_system() {
  WslProbe probe;
  probe.osrelease = read_text("/proc/sys/kernel/osrelease");
  probe.version = read_text("/proc/version");
  struct stat st {};
  probe.dockerenv = ::stat("/.dockerenv", &st) == 0;
  probe.cgroup = read_text("/proc/self/cgroup");
  return probe;
}

bool is_wsl(const WslProbe& probe) {
  const bool microsoft = mentions_microsoft(probe.osrelease) || mentions_microsoft(probe.version);
  if (!microsoft) return false;
  // An unreadable cgroup file counts as no sign of Docker.
  const bool docker =
      probe.dockerenv || (probe.cgroup && probe.cgroup->find("docker") != std::string::npos);
  return !docker;
}

}  // namespace wendro::plugins
