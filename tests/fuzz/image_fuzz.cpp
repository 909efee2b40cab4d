// Image decoding of any bytes a page may send: a decoded image is within the size bounds and
// holds exactly its pixels; the bytes read as RGBA of a sniffed size agree with from_rgba.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/modules/image/image.h"

using wendro::app::Image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = Image::decode(std::span<const std::uint8_t>(data, size));
  if (image.ok()) {
    const auto& decoded = **image;
    FUZZ_CHECK(decoded.width() >= 1 && decoded.width() <= Image::kMaxSide);
    FUZZ_CHECK(decoded.height() >= 1 && decoded.height() <= Image::kMaxSide);
    FUZZ_CHECK(decoded.rgba().size() == std::size_t{decoded.width()} * decoded.height() * 4);
    auto copy = Image::from_rgba(decoded.rgba(), decoded.width(), decoded.height());
    FUZZ_CHECK(copy.ok() && (*copy)->rgba() == decoded.rgba());
  } else {
    FUZZ_CHECK(!image.error().empty());
  }
  // The first two bytes as a size, the rest as pixels: accepted exactly when they fit.
  if (size >= 2) {
    const std::uint32_t w = data[0], h = data[1];
    std::vector<std::uint8_t> rgba(data + 2, data + size);
    const bool fits = w >= 1 && h >= 1 && rgba.size() == std::size_t{w} * h * 4;
    FUZZ_CHECK(Image::from_rgba(std::move(rgba), w, h).ok() == fits);
  }
  return 0;
}
