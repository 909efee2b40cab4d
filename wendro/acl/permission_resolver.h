// Resolving permission references ("core:window:allow-close", "fs:default") against a
// permission catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wendro/acl/permission_manifest.h"
#include "wendro/core/result.h"

namespace wendro::acl {

struct ResolvedPermission {
  std::string_view manifest_key;  // refers into the catalogue
  const Permission* permission;   // refers into the catalogue
};

// The permissions a reference stands for, in resolution order: a set expands to its
// members in stored order (recursively), a qualified member resolves on its own.
// Errors: "unknown permission manifest `{}`", "unknown permission `{}`",
// "invalid permission reference `{}`", "permission sets nest too deeply at `{}`".
Result<std::vector<ResolvedPermission>> resolve_permission_reference(
    const PermissionCatalogue& catalogue, std::string_view reference);

// The module name under which a manifest's commands are keyed: the key without "core:".
std::string_view module_name(std::string_view manifest_key);

// "plugin:" + module + "|" + command.
std::string command_key(std::string_view module, std::string_view command);

}  // namespace wendro::acl
