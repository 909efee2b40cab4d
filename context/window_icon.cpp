/*
 * Hands out views of icon arrays compiled into the program, so callers get the bytes without
 * copying them.
 */
#include "context/window_icon.h"

// Generated at build time from icons/32x32.png.
#include "window_icon_data.h"

namespace kestrow {

static_assert(window_icon_data::kWidth == kWindowIconWidth &&
              window_icon_data::kHeight == kWindowIconHeight);
// Four bytes per pixel: 32 * 32 * 4 = 4,096.
static_assert(sizeof(window_icon_data::kRgba) == kWindowIconWidth * kWindowIconHeight * 4);

std::span<const std::uint8_t> window_icon_png() {
  return window_icon_data::kPng;
}

std::span<const std::uint8_t> window_icon_rgba() {
  return window_icon_data::kRgba;
}

}  // namespace kestrow
