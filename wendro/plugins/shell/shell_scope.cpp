/*
 * Converts JSON scope values and maps a page's program name and arguments to the command line to
 * run. The name serves for lookup alone: the program started is the entry's `cmd`.
 */
#include "wendro/plugins/shell/shell_scope.h"

namespace wendro::plugins {

Result<ShellScopeEntry> shell_scope_entry(const nlohmann::json& value) {
  auto invalid = [&] { return make_error("invalid shell scope entry: " + value.dump()); };
  if (!value.is_object()) return invalid();
  auto name = value.find("name");
  auto cmd = value.find("cmd");
  if (name == value.end() || !name->is_string() || cmd == value.end() || !cmd->is_string())
    return invalid();
  ShellScopeEntry entry{name->get<std::string>(), cmd->get<std::string>()};
  // Without "args" the entry keeps an empty fixed list, the same as false: the program runs with
  // no arguments.
  if (auto args = value.find("args"); args != value.end()) {
    if (args->is_boolean()) {
      entry.any_args = args->get<bool>();
    } else if (args->is_array()) {
      for (const auto& a : *args) {
        if (!a.is_string()) return invalid();
        entry.fixed_args.push_back(a.get<std::string>());
      }
    } else {
      return invalid();
    }
  }
  return entry;
}

Result<std::vector<std::string>> shell_command_line(const std::vector<ShellScopeEntry>& allow,
                                                    const std::vector<ShellScopeEntry>& deny,
                                                    const std::string& program,
                                                    const std::vector<std::string>& args) {
  auto refused = [&] {
    return make_error("program not allowed on the configured shell scope: " + program);
  };
  // A deny entry works by name alone; its "args" are not looked at.
  for (const auto& entry : deny)
    if (entry.name == program) return refused();
  for (const auto& entry : allow) {
    if (entry.name != program) continue;
    // The page must pass the fixed arguments itself, equal in number and order: ["a", "b"] refuses
    // ["a"]. A later entry of the same name may still admit the call.
    if (!entry.any_args && args != entry.fixed_args) continue;
    std::vector<std::string> line{entry.cmd};
    line.insert(line.end(), args.begin(), args.end());
    return line;
  }
  return refused();
}

}  // namespace wendro::plugins
