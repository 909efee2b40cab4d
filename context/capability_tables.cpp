#include "context/capability_tables.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "wendro/acl/command_grant.h"
#include "wendro/acl/permission_resolver.h"
#include "wendro/url/glob.h"
#include "wendro/url/remote_origin_pattern.h"

namespace kestrow {
namespace {

using wendro::acl::CapabilityTables;
using wendro::acl::CommandGrant;
using wendro::acl::CommandGrants;
using wendro::acl::GrantOrigin;
using wendro::acl::OriginKind;
using wendro::acl::ScopeValues;

constexpr std::string_view kWindowLabel = "main";

// A permission reference of the capability, with the URL scope that each command it
// reaches carries (as a command scope of its own).
struct Reference {
  std::string_view text;
  std::span<const std::string_view> scope_urls = {};
};

constexpr std::string_view kHttpUrls[] = {"https://**", "http://localhost:3000/**"};
constexpr std::string_view kOpenerUrls[] = {"https://**", "http://**"};

// In this order: command scope ids are numbered as the references reach scoped commands.
const Reference kReferences[] = {
    {"core:default"},
    {"core:path:default"},
    {"core:window:allow-inner-size"},
    {"core:window:allow-is-fullscreen"},
    {"core:window:allow-is-maximized"},
    {"core:window:allow-scale-factor"},
    {"core:window:allow-close"},
    {"core:window:allow-maximize"},
    {"core:window:allow-minimize"},
    {"core:window:allow-set-fullscreen"},
    {"core:window:allow-set-size"},
    {"core:window:allow-set-title"},
    {"core:window:allow-start-dragging"},
    {"core:window:allow-toggle-maximize"},
    {"autostart:default"},
    {"fs:default"},
    {"fs:allow-appdata-read-recursive"},
    {"fs:allow-appdata-write-recursive"},
    {"fs:allow-appdata-meta-recursive"},
    {"fs:allow-desktop-write-recursive"},
    {"fs:allow-desktop-meta-recursive"},
    {"opener:default"},
    {"opener:allow-open-url", kOpenerUrls},
    {"http:default", kHttpUrls},
    {"http:allow-fetch-send", kHttpUrls},
    {"http:allow-fetch-read-body", kHttpUrls},
    {"updater:default"},
};

// Built-in constants always parse; a failure here is a defect of the built-in data.
template <class T, class E>
T take_value(wendro::Result<T, E> result) {
  if (!result) {
    throw std::runtime_error("an error result was taken as a value: " + result.error());
  }
  return std::move(result).value();
}

class TablesBuilder {
 public:
  // The hosted origin's pattern is compiled once; every remote grant shares it (it is
  // immutable, and the access check's copies of a grant share it anyway).
  explicit TablesBuilder(std::string_view hosted_origin_pattern)
      : hosted_origin_(take_value(wendro::url::parse_remote_origin_pattern(hosted_origin_pattern))),
        main_label_(take_value(wendro::url::GlobPattern::compile(kWindowLabel))) {}

  void add(const wendro::acl::PermissionCatalogue& catalogue, const Reference& reference) {
    for (const auto& [manifest_key, permission] :
         take_value(wendro::acl::resolve_permission_reference(catalogue, reference.text))) {
      const std::string_view module = wendro::acl::module_name(manifest_key);
      for (const std::string& command : permission->allowed_commands) {
        add_pair(tables_.allowed_commands, wendro::acl::command_key(module, command),
                 scope_for(reference));
      }
      for (const std::string& command : permission->denied_commands) {
        add_pair(tables_.denied_commands, wendro::acl::command_key(module, command), std::nullopt);
      }
      if (permission->allowed_commands.empty()) add_global(module, *permission);
    }
  }

  CapabilityTables finish() && { return std::move(tables_); }

 private:
  std::optional<std::uint64_t> scope_for(const Reference& reference) {
    if (reference.scope_urls.empty()) return std::nullopt;
    ScopeValues values;
    for (std::string_view url : reference.scope_urls) {
      values.allow.push_back(nlohmann::json{{"url", url}});
    }
    const std::uint64_t id = next_scope_id_++;
    tables_.command_scopes.emplace(id, std::move(values));
    return id;
  }

  void add_global(std::string_view module, const wendro::acl::Permission& permission) {
    if (!permission.allowed_scopes && !permission.denied_scopes) return;
    ScopeValues& global = tables_.global_scopes[std::string(module)];
    if (permission.allowed_scopes) {
      global.allow.insert(global.allow.end(), permission.allowed_scopes->begin(),
                          permission.allowed_scopes->end());
    }
    if (permission.denied_scopes) {
      global.deny.insert(global.deny.end(), permission.denied_scopes->begin(),
                         permission.denied_scopes->end());
    }
  }

  // The built-in pages' grant, then its twin for the hosted origin with a pattern of its own.
  void add_pair(CommandGrants& table, std::string key, std::optional<std::uint64_t> scope_id) {
    std::vector<CommandGrant>& grants = table[std::move(key)];
    grants.push_back(grant(GrantOrigin{OriginKind::Local, std::nullopt}, scope_id));
    grants.push_back(grant(GrantOrigin{OriginKind::Remote, hosted_origin_}, scope_id));
  }

  CommandGrant grant(GrantOrigin origin, std::optional<std::uint64_t> scope_id) const {
    CommandGrant grant;
    grant.origin = std::move(origin);
    grant.window_labels.push_back(main_label_);
    grant.scope_id = scope_id;
    return grant;
  }

  const wendro::url::RemoteOriginPattern hosted_origin_;
  const wendro::url::GlobPattern main_label_;
  CapabilityTables tables_;
  std::uint64_t next_scope_id_ = 1;
};

}  // namespace

std::string hosted_origin_pattern_text(std::string_view hosted_host) {
  std::string text = "https://";
  text.append(hosted_host).append("/*");
  return text;
}

CapabilityTables build_capability_tables(const wendro::acl::PermissionCatalogue& catalogue,
                                         std::string_view hosted_origin_pattern) {
  TablesBuilder builder(hosted_origin_pattern);
  for (const Reference& reference : kReferences) builder.add(catalogue, reference);
  return std::move(builder).finish();
}

wendro::acl::ScopeStates build_scope_states(const CapabilityTables& tables) {
  wendro::acl::ScopeStates states;
  for (const auto& [id, values] : tables.command_scopes) {
    states.command_scopes.emplace_hint(states.command_scopes.end(), id,
                                       std::make_unique<wendro::acl::ScopeStateStore>());
  }
  return states;
}

}  // namespace kestrow
