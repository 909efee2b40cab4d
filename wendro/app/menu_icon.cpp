#include "wendro/app/menu_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "wendro/core/handle.h"

namespace wendro::app {

namespace {

Result<RgbaIcon> decode(const std::vector<std::uint8_t>& bytes) {
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error)) {
    std::string text = error ? error->message : "the image could not be decoded";
    if (error) g_error_free(error);
    return make_error("could not decode the icon: " + text);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return make_error("could not decode the icon: no image");
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  RgbaIcon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf.get());
  icon.height = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  icon.rgba.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (int y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), row, row + icon.width * 4);
  }
  return icon;
}

}  // namespace

Result<RgbaIcon> read_icon(const nlohmann::json& value, const ResourceTable* table) {
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    const auto rid = value.get<std::uint64_t>();
    (void)table;
    return make_error(invalid_rid_text(static_cast<Rid>(rid)));
  }
  if (value.is_array()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& b : value) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return make_error("an icon's bytes are numbers from 0 to 255");
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return decode(bytes);
  }
  return make_error("an icon is an Image, its rid or the bytes of an encoded image");
}

}  // namespace wendro::app
