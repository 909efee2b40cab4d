// The permission manifests of the shell's core modules and of the program's plug-ins.
#pragma once

#include "wendro/acl/permission_manifest.h"

namespace kestrow {

// The 17 manifests, produced from the modules' command lists, their default sets and the
// file-system plug-in's base-directory groups.
wendro::acl::PermissionCatalogue build_permission_catalogue();

}  // namespace kestrow
