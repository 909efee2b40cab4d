// Reads the icon argument of menu and tray commands as the image module reads image
// arguments: an image record's rid (a number), the bytes of an encoded image (an array of
// numbers) or a path (a text).
#pragma once

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/plugin.h"
#include "wendro/host/resource_table.h"
#include "wendro/modules/menu/menu_item.h"

namespace wendro::app {

// Fails with "The resource id {} is invalid." for a rid that names no image, and with the
// image module's texts for bytes or files that are no image. A path is read through
// `read_file`, inside the calling page's file-system scope.
Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable& table,
                           const PageFileReader& read_file);

}  // namespace wendro::app
