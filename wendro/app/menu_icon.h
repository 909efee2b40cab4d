// Reads the icon argument of menu and tray commands: an image record's rid (a number) or
// the bytes of an encoded image (an array of numbers).
#pragma once

#include <nlohmann/json.hpp>

#include "wendro/app/menu_item.h"
#include "wendro/app/resource_table.h"
#include "wendro/core/result.h"

namespace wendro::app {

// Fails with "The resource id {} is invalid." for a rid that names no image, with the
// decoder's text for bytes that are no image, and with "an icon is an Image, its rid or
// the bytes of an encoded image" for anything else.
Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable* table);

}  // namespace wendro::app
