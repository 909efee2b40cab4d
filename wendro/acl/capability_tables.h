// The resolved access policy: which grants admit which command, and the scope values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/acl/command_grant.h"

namespace wendro::acl {

// Scope values in the tables' own form: JSON values (object keys ordered byte by byte).
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Command key ("plugin:window|close") -> grants, in the order they were produced.
using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CapabilityTables {
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by plug-in name
};

}  // namespace wendro::acl
