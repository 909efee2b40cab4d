// An image held in a web view's resource table: 8-bit RGBA pixels, not premultiplied, rows
// from the top with no padding (4 * width bytes per row).
//
//   auto image = Image::decode(bytes);           // PNG, JPEG, ICO, GIF or BMP
//   if (!image) return call.resolver.reject(image.error());
//   Rid rid = table->add(*image);
//   GObjectPtr<GdkPixbuf> pixbuf = (*image)->to_pixbuf();   // for GTK (main thread or not)
//
// Images never change once made, so a record may be shared by several owners (a menu item's
// icon, a tray icon) after the page has closed its rid.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/handle.h"
#include "wendro/core/result.h"
#include "wendro/host/plugin.h"
#include "wendro/host/resource_table.h"

namespace wendro::app {

class Image final : public Resource {
 public:
  // Largest side and largest pixel count an image may have (either bound refuses it).
  static constexpr std::uint32_t kMaxSide = 16384;
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{64} * 1024 * 1024;
  // Largest encoded input read from bytes or a file.
  static constexpr std::size_t kMaxEncodedBytes = std::size_t{64} * 1024 * 1024;

  // From raw RGBA: `rgba` must hold exactly 4 * width * height bytes.
  static Result<std::shared_ptr<Image>> from_rgba(std::vector<std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height);
  // Asked with an image's size once it is known and before its pixels take memory; an
  // error stops the decode with that error.
  using SizeAdmission = std::function<Status(std::uint32_t width, std::uint32_t height)>;

  // Decodes an encoded image (PNG, JPEG, ICO, GIF or BMP, told by its first bytes).
  static Result<std::shared_ptr<Image>> decode(std::span<const std::uint8_t> bytes,
                                               const SizeAdmission& admit = {});
  // Reads (through `read_file`, which holds the path to the page's file-system scope) and
  // decodes the file at `path`.
  static Result<std::shared_ptr<Image>> load(const std::string& path,
                                             const PageFileReader& read_file,
                                             const SizeAdmission& admit = {});
  // Copies a pixbuf's pixels (any channel count of 8 bits; premultiplication is not used by
  // GdkPixbuf).
  static Result<std::shared_ptr<Image>> from_pixbuf(GdkPixbuf* pixbuf);

  const char* kind() const override { return "image"; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // A new pixbuf that owns a copy of the pixels.
  GObjectPtr<GdkPixbuf> to_pixbuf() const;

 private:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// "image width {}x{} is out of range ...": the error of a size beyond the bounds, or none.
Status check_image_size(std::uint64_t width, std::uint64_t height);

// An image argument as the page API sends it for icons: the rid of an image in `table` (a
// number), encoded bytes (an array of numbers) or a path (a text, read through
// `read_file`). Decoding happens on the calling thread.
Result<std::shared_ptr<const Image>> image_from_argument(const nlohmann::json& value,
                                                         const ResourceTable& table,
                                                         const PageFileReader& read_file);

}  // namespace wendro::app
