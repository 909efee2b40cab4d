// What a second launch hands to the running instance: its command line and directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendro::plugins {

struct LaunchDetails {
  std::vector<std::string> argv;
  std::string cwd;
};

// Splits a NUL-separated command line (as in /proc/<pid>/cmdline) into its
// arguments; bytes that are not UTF-8 become replacement characters.
std::vector<std::string> split_command_line(std::string_view raw);

// This process's command line and working directory. The directory is empty when it
// cannot be read (for example, it was deleted) or is not UTF-8.
LaunchDetails current_launch_details();

}  // namespace wendro::plugins
