#include "context/app_context.h"

#include <stdexcept>

#include "context/builtin_config.h"
#include "context/capability_tables.h"
#include "context/context_constants.h"
#include "context/permission_catalogue.h"
#include "context/window_icon.h"
#include "wendro/page/page_scripts.h"

namespace kestrow {

wendro::app::AppContext build_app_context(BuiltinAssets asset_header) {
  wendro::app::AppContext ctx;
  ctx.configuration = build_builtin_config();
  ctx.asset_source = make_builtin_asset_source(asset_header);

  ctx.package.name = kProductName;
  auto version = wendro::app::parse_version(kVersion);
  if (!version)
    throw std::runtime_error("called `Result::unwrap()` on an `Err` value: " + version.error());
  ctx.package.version = std::move(*version);
  ctx.package.authors = kAuthors;
  ctx.package.description = kDescription;
  ctx.package.package_name = kPackageName;

  ctx.manifests = build_permission_catalogue();
  ctx.capability_tables = build_capability_tables(ctx.manifests, hosted_origin_pattern());
  ctx.scope_states = build_scope_states(ctx.capability_tables);

  ctx.application_icon = std::nullopt;
  auto pixels = window_icon_rgba();
  ctx.window_icon = wendro::app::StaticImage{
      std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()), 32, 32};
  ctx.ipc_pattern = wendro::app::IpcPattern::Brownfield;
  ctx.has_own_manifest = false;
  auto scripts = wendro::page::global_page_api_scripts();
  ctx.page_api_scripts.emplace(scripts.begin(), scripts.end());
  return ctx;
}

wendro::app::AppContext call_build_app_context(BuiltinAssets asset_header) {
  return build_app_context(asset_header);
}

}  // namespace kestrow
