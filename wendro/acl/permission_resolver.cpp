/*
 * Expands a permission reference into a flat list of permissions, and builds the keys under which
 * commands are stored. resolve_into splits a reference into manifest and id, and resolve_id looks
 * the id up and walks the members of sets, going back to resolve_into for qualified ones. Both
 * append to one shared list and pass on a depth that stops endless nesting.
 */
#include "wendro/acl/permission_resolver.h"

namespace wendro::acl {
namespace {

// Deeper nesting than this can only come from sets that contain each other.
constexpr int kMaxSetDepth = 16;

std::string qualified(std::string_view manifest_key, std::string_view id) {
  std::string text(manifest_key);
  text.append(":").append(id);
  return text;
}

Status resolve_into(const PermissionCatalogue& catalogue, std::string_view reference, int depth,
                    std::vector<ResolvedPermission>& out);

Status resolve_id(const PermissionCatalogue& catalogue,
                  PermissionCatalogue::const_iterator manifest, std::string_view id, int depth,
                  std::vector<ResolvedPermission>& out) {
  std::string_view key = manifest->first;
  // The outermost reference has depth 0, so a set that contains itself fails on reaching depth 17.
  if (depth > kMaxSetDepth) {
    return make_error("permission sets nest too deeply at `" + qualified(key, id) + "`");
  }
  const PermissionSet* set = nullptr;
  // The id "default" is looked up in default_set alone. For other ids, a set hides a permission of
  // the same id.
  if (id == "default") {
    if (manifest->second.default_set) set = &*manifest->second.default_set;
  } else if (auto it = manifest->second.sets.find(id); it != manifest->second.sets.end()) {
    set = &it->second;
  } else if (auto it = manifest->second.permissions.find(id);
             it != manifest->second.permissions.end()) {
    // The entry points into the catalogue, which must outlive the result. A permission reached
    // through two sets is listed twice.
    out.push_back({key, &it->second});
    return {};
  }
  if (set == nullptr) return make_error("unknown permission `" + qualified(key, id) + "`");
  for (const std::string& member : set->members) {
    // A member without a colon stays within the current manifest.
    Status status = member.find(':') == std::string::npos
                        ? resolve_id(catalogue, manifest, member, depth + 1, out)
                        : resolve_into(catalogue, member, depth + 1, out);
    if (!status) return status;
  }
  return {};
}

Status resolve_into(const PermissionCatalogue& catalogue, std::string_view reference, int depth,
                    std::vector<ResolvedPermission>& out) {
  // Manifest keys may contain ":" themselves; ids never do.
  std::size_t colon = reference.rfind(':');
  // The last colon splits "core:path:default" into "core:path" and "default"; "fs", "fs:" and
  // ":default" are rejected.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) {
    return make_error("invalid permission reference `" + std::string(reference) + "`");
  }
  auto manifest = catalogue.find(reference.substr(0, colon));
  if (manifest == catalogue.end()) {
    return make_error("unknown permission manifest `" + std::string(reference.substr(0, colon)) +
                      "`");
  }
  return resolve_id(catalogue, manifest, reference.substr(colon + 1), depth, out);
}

}  // namespace

Result<std::vector<ResolvedPermission>> resolve_permission_reference(
    const PermissionCatalogue& catalogue, std::string_view reference) {
  std::vector<ResolvedPermission> out;
  // On failure the partly filled list is dropped.
  if (Status status = resolve_into(catalogue, reference, 0, out); !status) {
    return make_error(status.error());
  }
  return out;
}

// The result is a view into the argument's text: "core:window" gives "window", while "fs" is
// unchanged.
std::string_view module_name(std::string_view manifest_key) {
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  return manifest_key;
}

std::string command_key(std::string_view module, std::string_view command) {
  std::string key = "plugin:";
  key.append(module).append("|").append(command);
  return key;
}

}  // namespace wendro::acl
