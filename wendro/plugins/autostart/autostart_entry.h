// The start-at-login entry: a desktop-entry file in the user's autostart directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/modules/path/base_directories.h"

namespace wendro::plugins {

// One Exec argument as the Desktop Entry rules want it: bare when it holds no reserved
// character, else in double quotes with `"`, "`", "$" and "\" escaped by a backslash; then
// "%" doubled and the string-value escapes applied (backslash, line feed, tab, return).
std::string quote_exec_argument(std::string_view argument);

// The eight lines of the entry (no line feed after the last).
std::string autostart_entry_content(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& arguments);

// home/.config/autostart; an error when no home directory is found.
Result<std::string> autostart_directory(const app::Environment& env);

// The program path of the entry: `appimage` when given and valid UTF-8, else `executable`
// with every invalid UTF-8 sequence replaced by U+FFFD.
std::string autostart_program_path(const std::optional<std::string>& appimage,
                                   std::string_view executable);

}  // namespace wendro::plugins
