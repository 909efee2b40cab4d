// Builds the AppContext: the one record of everything the program has built in.
#pragma once

#include "context/builtin_assets.h"
#include "wendro/host/app_context.h"

namespace kestrow {

// Builds the whole record from constants. A built-in constant that does not parse is
// a defect of the build: it throws, and the context thread turns that into the
// start-up failure.
wendro::app::AppContext build_app_context(BuiltinAssets asset_header);

// The call the context thread makes; it only forwards.
wendro::app::AppContext call_build_app_context(BuiltinAssets asset_header);

}  // namespace kestrow
