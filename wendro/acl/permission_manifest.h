// Permission manifests: what each core module and plug-in lets a capability allow or deny.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wendro::acl {

// A scope entry as manifests write it: an object with one member, "path" or "url".
using ScopeEntry = nlohmann::json;

struct Permission {
  std::string id;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;  // the module's own command names
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeEntry>> allowed_scopes;
  std::optional<std::vector<ScopeEntry>> denied_scopes;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string id;
  std::string description;
  // Ids of permissions or sets of the same manifest, or qualified references
  // ("core:path:default") that resolve on their own.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::optional<nlohmann::json> schema;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

// Manifest key ("core:window", "fs", ...) -> manifest, ordered byte by byte.
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

}  // namespace wendro::acl
