// Z85: the ZeroMQ base-85 text encoding of binary data (ZeroMQ RFC 32).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::page {

// The 85 characters of the encoding, in digit order.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Encodes `data`, whose size must be a multiple of 4: each group of four bytes, read as a
// big-endian 32-bit number, becomes five characters, most significant digit first.
Result<std::string> z85_encode(std::span<const std::uint8_t> data);

// Decodes `text`, whose size must be a multiple of 5.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace wendro::page
