/*
 * Resolves the icon argument through the image module and puts the picture's pixels and size into
 * an RgbaIcon of its own, handing on the failure text unchanged.
 */
#include "wendro/modules/menu/menu_icon.h"

#include "wendro/modules/image/image.h"

namespace wendro::app {

Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable& table,
                           const PageFileReader& read_file) {
  auto image = image_from_argument(value, table, read_file);
  if (!image) return make_error(image.error());
  const Image& picture = **image;
  return RgbaIcon{picture.rgba(), static_cast<int>(picture.width()),
                  static_cast<int>(picture.height())};
}

}  // namespace wendro::app
