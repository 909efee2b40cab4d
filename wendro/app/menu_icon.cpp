#include "wendro/app/menu_icon.h"

#include <vector>

#include "wendro/app/image.h"

namespace wendro::app {

namespace {

RgbaIcon icon_of(const Image& image) {
  return RgbaIcon{image.rgba(), static_cast<int>(image.width()), static_cast<int>(image.height())};
}

}  // namespace

Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable* table) {
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= 0xffffffffLL) {
    const auto rid = static_cast<Rid>(value.get<std::uint64_t>());
    auto image = table ? table->get<Image>(rid) : nullptr;
    if (!image) return make_error(invalid_rid_text(rid));
    return icon_of(*image);
  }
  if (value.is_array()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& b : value) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return make_error("an icon's bytes are numbers from 0 to 255");
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    auto image = Image::decode(bytes);
    if (!image) return make_error("could not decode the icon: " + image.error());
    return icon_of(**image);
  }
  return make_error("an icon is an Image, its rid or the bytes of an encoded image");
}

}  // namespace wendro::app
