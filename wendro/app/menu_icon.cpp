/*
 * Turns a menu or tray icon argument into raw RGBA pixels with their size, passing on the lookup
 * or decoding error text unchanged.
 */
#include "wendro/app/menu_icon.h"

#include "wendro/app/image.h"

namespace wendro::app {

Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable& table,
                           const PageFileReader& read_file) {
  auto image = image_from_argument(value, table, read_file);
  if (!image) return make_error(image.error());
  // The first star unwraps the Result, the second the image it holds.
  const Image& picture = **image;
  return RgbaIcon{picture.rgba(), static_cast<int>(picture.width()),
                  static_cast<int>(picture.height())};
}

}  // namespace wendro::app
