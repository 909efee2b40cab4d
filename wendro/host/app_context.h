// Everything the program builds in and hands whole to the shell's build step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/acl/capability_tables.h"
#include "wendro/acl/permission_manifest.h"
#include "wendro/acl/scope_state.h"
#include "wendro/assets/asset_source.h"
#include "wendro/host/config.h"
#include "wendro/host/semver.h"

namespace wendro::app {

struct PackageDetails {
  std::string name;
  Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// An RGBA image that refers to static pixels (not premultiplied, rows from the top).
struct StaticImage {
  std::string_view rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class IpcPattern { Brownfield };

struct AppContext {
  BuiltinConfig configuration;
  std::unique_ptr<assets::AssetSource> asset_source;
  PackageDetails package;
  std::optional<std::vector<std::uint8_t>> application_icon;
  std::optional<StaticImage> window_icon;
  IpcPattern ipc_pattern = IpcPattern::Brownfield;
  acl::PermissionCatalogue manifests;
  acl::CapabilityTables capability_tables;
  acl::ScopeStates scope_states;
  bool has_own_manifest = false;
  std::optional<std::vector<std::string_view>> page_api_scripts;
};

}  // namespace wendro::app
