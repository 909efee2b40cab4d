// The program-execution scope: which programs pages may run, under which names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"

namespace wendro::plugins {

// {"name": the name pages use, "cmd": the program run, "args": true (any) | false (none) |
// [fixed arguments]}.
struct ShellScopeEntry {
  std::string name;
  std::string cmd;
  bool any_args = false;
  std::vector<std::string> fixed_args;
};

Result<ShellScopeEntry> shell_scope_entry(const nlohmann::json& value);

// The command line for `program` with `args`: the first allow entry of that name whose
// argument rule admits them, unless a deny entry of that name exists. Refused with
// "program not allowed on the configured shell scope: {program}".
Result<std::vector<std::string>> shell_command_line(const std::vector<ShellScopeEntry>& allow,
                                                    const std::vector<ShellScopeEntry>& deny,
                                                    const std::string& program,
                                                    const std::vector<std::string>& args);

}  // namespace wendro::plugins
