// The built-in window icon: the green logo on a transparent background, 32 x 32.
#pragma once

#include <cstdint>
#include <span>

namespace kestrow {

inline constexpr std::uint32_t kWindowIconWidth = 32;
inline constexpr std::uint32_t kWindowIconHeight = 32;

// The bytes of icons/32x32.png (8-bit RGBA, not interlaced).
std::span<const std::uint8_t> window_icon_png();

// Its 4,096 bytes of pixels: rows from the top, RGBA, not premultiplied.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace kestrow
