/*
 * Checks the embedded window icon in both its forms, PNG bytes and raw RGBA pixels, against the
 * checked-in file and against each other. The PNG's chunks are walked by hand to check its layout,
 * and gdk-pixbuf decodes it independently to check the pixels. The bundle icons are read from the
 * source tree and checked for size or leading bytes.
 */
#include "context/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/assets/test_files.h"
#include "wendro/core/handle.h"

namespace kestrow {
namespace {

using wendro::GObjectPtr;

GObjectPtr<GdkPixbuf> decode(std::span<const std::uint8_t> png) {
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return {};
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Close even after a failed write, since a loader must be closed before its last reference goes.
  // Closing also reports data that ended too early.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return {};
  // The loader owns the pixbuf it returns, so the result needs a reference of its own to outlive
  // the loader.
  return GObjectPtr<GdkPixbuf>::share(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// Reads a big-endian number, as PNG stores them; the caller makes sure that four bytes are there.
// Widening before the shift keeps a high first byte from overflowing int.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(WindowIcon, EmbedsTheCheckedInPng) {
  const std::string file = test::source_file("icons/32x32.png");
  const auto png = window_icon_png();
  EXPECT_EQ(std::string(png.begin(), png.end()), file);
}

TEST(WindowIcon, PngIs32x32RgbaNotInterlacedWithOneImageChunk) {
  const auto png = window_icon_png();
  // The 8-byte signature plus a full IHDR chunk: 4 length, 4 type, 13 data and 4 CRC bytes make
  // 25. The fixed offsets read below lie within this.
  ASSERT_GT(png.size(), 8u + 25u);
  EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
  int idat = 0;
  bool ended = false;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    if (at == 8) {
      ASSERT_EQ(type, "IHDR");
      EXPECT_EQ(be32(png, at + 8), 32u);   // width
      EXPECT_EQ(be32(png, at + 12), 32u);  // height
      EXPECT_EQ(png[at + 16], 8);          // bit depth
      EXPECT_EQ(png[at + 17], 6);          // colour type RGBA
      EXPECT_EQ(png[at + 20], 0);          // no interlacing
    }
    if (type == "IDAT") ++idat;
    if (type == "IEND") ended = true;
    // The length field counts the data only; length, type and CRC add 12. From 8, the 13-byte IHDR
    // leads to 33.
    at += 12 + length;
  }
  EXPECT_EQ(idat, 1);
  EXPECT_TRUE(ended);
}

TEST(WindowIcon, PixelsAreThePngDecoded) {
  const auto pixbuf = decode(window_icon_png());
  ASSERT_TRUE(pixbuf);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 32);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  const auto rgba = window_icon_rgba();
  ASSERT_EQ(rgba.size(), 4096u);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  for (int y = 0; y < 32; ++y) {
    // Rows are compared one by one because the pixbuf may pad them to its stride, while the
    // embedded pixels are packed at 32 * 4 = 128 bytes a row.
    EXPECT_EQ(std::string(pixels + y * stride, pixels + y * stride + 128),
              std::string(rgba.begin() + y * 128, rgba.begin() + y * 128 + 128))
        << "row " << y;
  }
}

TEST(WindowIcon, GreenLogoOnTransparentBackground) {
  const auto rgba = window_icon_rgba();
  int transparent = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) {
      ++transparent;
      continue;
    }
    // Partly transparent pixels must have the full colour too, so the colour is not premultiplied
    // by alpha.
    EXPECT_EQ(rgba[i], 47);
    EXPECT_EQ(rgba[i + 1], 191);
    EXPECT_EQ(rgba[i + 2], 118);
  }
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, 1024);
  EXPECT_EQ(rgba[0 + 3], 0);                     // corners are background
  EXPECT_NE(rgba[(16 * 32 + 16) * 4 + 3], 255);  // the centre between the petals is open
}

TEST(BundleIcons, SizesAndFormats) {
  const std::pair<const char*, int> pngs[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& [path, size] : pngs) {
    const std::string file = test::source_file(path);
    const auto pixbuf = decode({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    ASSERT_TRUE(pixbuf) << path;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), size) << path;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), size) << path;
  }
  EXPECT_EQ(test::source_file("icons/icon.icns").substr(0, 4), "icns");
  // The explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(test::source_file("icons/icon.ico").substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace kestrow
