// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding required) with the
// decoder's own failure texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

// Failures, checked in this order from the start of the input:
//   "Invalid symbol <byte>, offset <i>."   a byte outside the alphabet, or a "=" that is
//                                          not part of the final padding;
//   "Invalid input length: <n>"            a lone symbol left over in the last group;
//   "Invalid padding"                      padding missing or of the wrong length;
//   "Invalid last symbol <byte>, offset <i>." leftover bits of the last symbol not zero.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace wendro::plugins::updater
