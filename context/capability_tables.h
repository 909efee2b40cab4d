// The program's capability: which pages may call which plug-in commands, with which scopes.
#pragma once

#include <string>
#include <string_view>

#include "wendro/acl/capability_tables.h"
#include "wendro/acl/permission_manifest.h"
#include "wendro/acl/scope_state.h"

namespace kestrow {

// "https://" + host + "/*": the hosted application's pages.
std::string hosted_origin_pattern_text(std::string_view hosted_host);

// Resolves the program's built-in permission references against `catalogue`. Every grant
// comes as a pair: the built-in pages first, then the hosted origin, each in window "main".
// A built-in constant that does not parse, or a reference that does not resolve, is a
// defect of the built-in data: it throws std::runtime_error, to be caught at the top of the
// context worker thread.
wendro::acl::CapabilityTables build_capability_tables(
    const wendro::acl::PermissionCatalogue& catalogue, std::string_view hosted_origin_pattern);

// One empty state store per command scope id and one for the global scopes.
wendro::acl::ScopeStates build_scope_states(const wendro::acl::CapabilityTables& tables);

}  // namespace kestrow
