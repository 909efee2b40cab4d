/*
 * Turns encoded data, raw RGBA, pixbufs and page arguments into Image records, and records back
 * into pixbufs. Encoded data goes through decode, which picks a loader by the first bytes, checks
 * the size as early as it is known, feeds the loader in slices and hands the resulting pixbuf to
 * from_pixbuf for copying. load only puts the reading of a file in front of that. Records are
 * built in from_rgba and from_pixbuf alone, and both run check_image_size first, so later size
 * arithmetic can rely on its bounds.
 */
#include "wendro/modules/image/image.h"

#include <gio/gio.h>

#include <cstring>
#include <optional>

namespace wendro::app {

namespace {

using LoaderPtr = GObjectPtr<GdkPixbufLoader>;

// Each byte is widened before its shift, which keeps a high byte out of an int's sign bit. The
// bytes 00 00 02 80 give 640.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::uint32_t le16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}
// Assembled unsigned, then converted: 38 FF FF FF becomes 0xFFFFFF38, which reads as -200.
std::int32_t le32s(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The loader name for the format the first bytes announce; the size the header declares
// where it sits at a fixed place (so a huge image is refused before any pixel memory is
// taken: several loaders allocate the whole image as soon as they know its size).
struct Sniffed {
  const char* loader = nullptr;
  // Empty means the size is not known yet and has to come from the loader's size-prepared signal.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_size;
};

Sniffed sniff(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) {
    Sniffed s{"png", std::nullopt};
    // Width and height follow the 8-byte signature, a 4-byte length and the IHDR tag, at offsets
    // 16 and 20, hence the 24 bytes. A shorter start leaves the size to the loader.
    if (b.size() >= 24 && std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
      s.declared_size = {{be32(b.data() + 16), be32(b.data() + 20)}};
    }
    return s;
  }
  // A JPEG's size sits in a frame segment whose position varies, so none is declared here.
  if (starts_with(b, "\xff\xd8\xff"sv)) return {"jpeg", std::nullopt};
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) {
    Sniffed s{"gif", std::nullopt};
    if (b.size() >= 10) s.declared_size = {{le16(b.data() + 6), le16(b.data() + 8)}};
    return s;
  }
  if (starts_with(b, "BM"sv)) {
    Sniffed s{"bmp", std::nullopt};
    if (b.size() >= 26) {
      // 64 bits can hold the negation of -2147483648, which 32 signed bits cannot. A negative BMP
      // height marks rows stored from the top, so its magnitude is the size.
      const std::int64_t w = le32s(b.data() + 18);
      const std::int64_t h = le32s(b.data() + 22);
      s.declared_size = {
          {static_cast<std::uint64_t>(w < 0 ? -w : w), static_cast<std::uint64_t>(h < 0 ? -h : h)}};
    }
    return s;
  }
  // The length is explicit because the magic starts with a zero byte, where a plain C string would
  // end.
  if (starts_with(b, std::string_view("\0\0\1\0", 4))) return {"ico", std::nullopt};
  return {};
}

// Stops a decode whose announced size is out of range (for the loaders that scale on
// request, the loader is also asked for the smallest image so it allocates little).
struct SizeGuard {
  bool too_large = false;
  int width = 0;
  int height = 0;
  // Null when decode has already asked the admission itself; it can also point to an empty
  // function, so both are tested before the call.
  const Image::SizeAdmission* admit = nullptr;
  std::optional<std::string> refused;  // the admission's error
};

// Runs while the loader is being fed or closed. It has no result to return, so it leaves flags in
// the guard, which decode's loop tests before the next slice. A negative side is passed on as 0,
// which check_image_size refuses.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  guard->width = width;
  guard->height = height;
  if (!check_image_size(width < 0 ? 0 : width, height < 0 ? 0 : height)) {
    guard->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  } else if (guard->admit && *guard->admit && !guard->refused) {
    if (Status admitted = (*guard->admit)(width, height); !admitted) {
      guard->refused = admitted.error();
      gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
  }
}

std::string size_error(std::uint64_t w, std::uint64_t h) {
  return "image size " + std::to_string(w) + "x" + std::to_string(h) +
         " is out of range (at most " + std::to_string(Image::kMaxSide) + " pixels a side and " +
         std::to_string(Image::kMaxPixels) + " pixels in all)";
}

}  // namespace

Status check_image_size(std::uint64_t width, std::uint64_t height) {
  // The sides are tested first, so the product is at most 16384 * 16384 and cannot overflow.
  // 16384x4096 is exactly kMaxPixels and passes; 16384x4097 is refused.
  if (width == 0 || height == 0 || width > Image::kMaxSide || height > Image::kMaxSide ||
      width * height > Image::kMaxPixels) {
    return make_error(size_error(width, height));
  }
  return {};
}

Result<std::shared_ptr<Image>> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
  if (auto ok = check_image_size(width, height); !ok) return make_error(ok.error());
  // A 2x3 image needs exactly 24 bytes; both shorter and longer data are refused, so the buffer
  // always matches the stored size.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return make_error("the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " +
                      std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                      std::to_string(expected));
  }
  return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

Result<std::shared_ptr<Image>> Image::from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return make_error("unsupported image: only 8-bit RGB images can be read");
  }
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  if (auto ok = check_image_size(w < 0 ? 0 : w, h < 0 ? 0 : h); !ok) return make_error(ok.error());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy loop steps by channels and reads a fourth byte only with alpha, so another layout
  // would be misread.
  if ((alpha && channels != 4) || (!alpha && channels != 3)) {
    return make_error("unsupported image: unexpected channel layout");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    // Source rows may end in padding and so advance by the stride: three RGB pixels fill 9 bytes
    // where the stride may be 12. Output rows are packed at 4 * w.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      out[4 * x + 0] = row[channels * x + 0];
      out[4 * x + 1] = row[channels * x + 1];
      out[4 * x + 2] = row[channels * x + 2];
      // A source without alpha becomes fully opaque.
      out[4 * x + 3] = alpha ? row[channels * x + 3] : 0xff;
    }
  }
  return std::shared_ptr<Image>(new Image(std::move(rgba), w, h));
}

Result<std::shared_ptr<Image>> Image::decode(std::span<const std::uint8_t> bytes,
                                             const SizeAdmission& admit) {
  if (bytes.size() > kMaxEncodedBytes) {
    return make_error("image data too large: " + std::to_string(bytes.size()) + " bytes (at most " +
                      std::to_string(kMaxEncodedBytes) + ")");
  }
  const Sniffed format = sniff(bytes);
  if (!format.loader) {
    return make_error("unsupported image format: expected PNG, JPEG, ICO, GIF or BMP data");
  }
  // Set once the admission has agreed to the header's size, so that the loader's signal does not
  // ask a second time for the same image.
  bool admitted = false;
  if (format.declared_size) {
    const auto [w, h] = *format.declared_size;
    if (auto ok = check_image_size(w, h); !ok) return make_error(ok.error());
    // Before the loader exists: several loaders take the whole image's memory at once.
    if (admit) {
      if (Status ok = admit(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)); !ok)
        return make_error(ok.error());
      admitted = true;
    }
  }
  GError* raw_error = nullptr;
  LoaderPtr loader = LoaderPtr::adopt(gdk_pixbuf_loader_new_with_type(format.loader, &raw_error));
  if (!loader) {
    GErrorPtr error(raw_error);
    return make_error(std::string("cannot decode ") + format.loader +
                      " images here: " + (error ? error->message : "no loader"));
  }
  // Connected even when the header's size has passed, so the size the loader itself announces is
  // held to the bounds too.
  SizeGuard guard;
  if (!admitted) guard.admit = &admit;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &guard);
  // Fed in slices so a size announced past the bounds stops the decode early.
  constexpr std::size_t kSlice = 64 * 1024;
  bool written = true;
  // 150000 bytes go in as 65536, 65536 and 18928, with the guard's flags tested before each slice.
  for (std::size_t at = 0; at < bytes.size() && written && !guard.too_large && !guard.refused;
       at += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, n, &raw_error);
  }
  // GLib expects an empty error slot for each call, so the write error is moved out before close
  // can report its own.
  GErrorPtr write_error(raw_error);
  raw_error = nullptr;
  // A loader has to be closed before its last reference goes, also after an early stop.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error);
  GErrorPtr close_error(raw_error);
  // The guard's reasons come first: a decode cut short can make close fail as well, and that
  // message would hide the real cause.
  if (guard.too_large) return make_error(size_error(guard.width, guard.height));
  if (guard.refused) return make_error(*guard.refused);
  if (!written || !closed) {
    const GError* e = write_error ? write_error.get() : close_error.get();
    return make_error(std::string("invalid image data: ") + (e ? e->message : "decoding failed"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return make_error("invalid image data: no image in the data");
  // Copies the pixels while the loader still holds the pixbuf, so the record does not depend on
  // either.
  return from_pixbuf(pixbuf);
}

Result<std::shared_ptr<Image>> Image::load(const std::string& path, const PageFileReader& read_file,
                                           const SizeAdmission& admit) {
  auto bytes = read_file(path, kMaxEncodedBytes);
  if (!bytes) return make_error(bytes.error());
  return decode(*bytes, admit);
}

GObjectPtr<GdkPixbuf> Image::to_pixbuf() const {
  // The pixbuf keeps its own copy, so it outlives this record.
  GBytes* bytes = g_bytes_new(rgba_.data(), rgba_.size());
  // The int casts cannot overflow: width_ is at most 16384, which makes a row at most 65536 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width_),
                                static_cast<int>(height_), static_cast<int>(width_ * 4));
  // Gives up only this function's reference; the pixbuf holds its own.
  g_bytes_unref(bytes);
  return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

Result<std::shared_ptr<const Image>> image_from_argument(const nlohmann::json& value,
                                                         const ResourceTable& table,
                                                         const PageFileReader& read_file) {
  if (value.is_number_unsigned() || value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // An unsigned value past INT64_MAX turns negative in the conversion and is refused here too.
    // The error names rid 0 rather than a truncated number.
    if (n < 0 || n > 0xffffffffLL) return make_error(invalid_rid_text(0));
    auto image = table.get<Image>(static_cast<Rid>(n));
    if (!image) return make_error(invalid_rid_text(static_cast<Rid>(n)));
    return std::shared_ptr<const Image>(image);
  }
  if (value.is_string()) {
    auto image = Image::load(value.get<std::string>(), read_file);
    if (!image) return make_error(image.error());
    return std::shared_ptr<const Image>(*image);
  }
  if (value.is_array()) {
    // Each element becomes one byte, so the count alone settles the limit before memory is
    // reserved.
    if (value.size() > Image::kMaxEncodedBytes) {
      return make_error("image data too large: " + std::to_string(value.size()) +
                        " bytes (at most " + std::to_string(Image::kMaxEncodedBytes) + ")");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& b : value) {
      if (!b.is_number_unsigned() && !b.is_number_integer()) {
        return make_error("an image as bytes must be an array of numbers from 0 to 255");
      }
      const auto n = b.get<std::int64_t>();
      // Checked before narrowing, where 257 would turn into 1.
      if (n < 0 || n > 255)
        return make_error("an image as bytes must be an array of numbers from 0 to 255");
      bytes.push_back(static_cast<std::uint8_t>(n));
    }
    auto image = Image::decode(bytes);
    if (!image) return make_error(image.error());
    return std::shared_ptr<const Image>(*image);
  }
  // Reached by a fractional number as well: 3.0 is not an integer to the JSON library.
  return make_error("an image must be an image rid, encoded bytes or a path");
}

}  // namespace wendro::app
