// Serves an AssetSource on the "wendro" URL scheme of a WebKit web context.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "wendro/assets/asset_response.h"
#include "wendro/assets/asset_source.h"
#include "wendro/core/logger.h"

namespace wendro::assets {

struct AssetSchemeOptions {
  AssetSchemeSettings settings;
  // The origin of the web views this context serves; the main window's is
  // "wendro://localhost".
  std::string window_origin = std::string(kAssetOrigin);
  NonceBytesSource random = system_nonce_source();
};

// Registers "wendro" on `context` as a secure, CORS-enabled scheme whose requests are
// answered from `source`. `logger` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> source,
                           AssetSchemeOptions options, const Logger& logger);

}  // namespace wendro::assets
