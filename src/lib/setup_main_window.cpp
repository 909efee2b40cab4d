/*
 * Decodes the embedded PNG through a GdkPixbufLoader into a plain pixel buffer, which
 * setup_main_window moves into an operation addressed to the window by label. A failed decode
 * costs only the icon: the resizable flag is still sent, and the results of both operations are
 * discarded.
 */
#include "src/lib/setup_main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "context/window_icon.h"
#include "wendro/core/handle.h"

namespace kestrow {

namespace {

// Decodes the built-in PNG into a window icon: a copy of its RGBA bytes with the row
// stride GDK computes for RGB with alpha at 8 bits per sample.
std::optional<wendro::app::WindowIcon> decode_window_icon() {
  auto png = window_icon_png();
  wendro::GObjectPtr<GdkPixbufLoader> loader =
      wendro::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                    png.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  // Takes ownership before the early return, so a GError is freed on both paths; it is null when
  // write and close succeeded.
  wendro::GErrorPtr error_owner(error);
  if (!ok) return std::nullopt;
  // The loader owns this pixbuf, so the pixels must be copied out while `loader` is alive.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf || !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 4)
    return std::nullopt;
  wendro::app::WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf);
  icon.height = gdk_pixbuf_get_height(pixbuf);
  icon.rowstride =
      gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  icon.rgba.resize(static_cast<size_t>(icon.rowstride) * icon.height);
  const int src_stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  // Rows are copied one by one because the two strides may differ. Only width * 4 bytes are read
  // (128 for 32 pixels), as the last source row may have no padding.
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(icon.rgba.data() + static_cast<size_t>(y) * icon.rowstride,
                src + static_cast<size_t>(y) * src_stride, static_cast<size_t>(icon.width) * 4);
  return icon;
}

}  // namespace

wendro::Status setup_main_window(wendro::app::App& app) {
  if (!app.find_webview_window("main")) return {};
  if (auto icon = decode_window_icon())
    (void)app.send_window_operation("main",
                                    wendro::app::WindowOperation::set_icon(std::move(*icon)));
  (void)app.send_window_operation("main",
                                  wendro::app::WindowOperation::with_flag(
                                      wendro::app::WindowOperationKind::SetResizable, false));
  return {};
}

}  // namespace kestrow
