/*
 * Collects what a second launch passes on and makes sure that all of it is valid UTF-8. Arguments
 * with bad bytes are repaired, but a directory with bad bytes is given up, because a repaired path
 * would no longer name the same place.
 */
#include "wendro/plugins/single_instance/launch_details.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "wendro/core/handle.h"

namespace wendro::plugins {

namespace {

std::string valid_utf8(std::string_view bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
    return std::string(bytes);
  GCharPtr fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(fixed.get());
}

std::string working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(buffer.find('\0'));
      break;
    }
    if (errno != ERANGE) return {};
    // ERANGE means the path did not fit, so the next try has twice the room: 256, 512, 1024 and so
    // on. Other errors end the search with an empty result.
    buffer.resize(buffer.size() * 2);
  }
  // Linux may report an unreachable directory with a leading "(unreachable)".
  if (!buffer.starts_with('/')) return {};
  if (!g_utf8_validate(buffer.data(), static_cast<gssize>(buffer.size()), nullptr)) return {};
  return buffer;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view raw) {
  std::vector<std::string> args;
  // Every argument, the last one included, ends with a NUL.
  while (!raw.empty()) {
    std::size_t end = raw.find('\0');
    if (end == std::string_view::npos) end = raw.size();
    args.push_back(valid_utf8(raw.substr(0, end)));
    // Steps over the NUL too, if there is one. "a\0\0b\0" gives "a", "" and "b": empty arguments
    // keep their place.
    raw.remove_prefix(end == raw.size() ? end : end + 1);
  }
  return args;
}

LaunchDetails current_launch_details() {
  LaunchDetails details;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  details.argv = split_command_line(raw);
  details.cwd = working_directory();
  return details;
}

}  // namespace wendro::plugins
