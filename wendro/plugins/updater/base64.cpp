/*
 * Checks the complete text first and decodes afterwards, so the decoding loop meets nothing but
 * valid symbols and cannot fail halfway.
 */
#include "wendro/plugins/updater/base64.h"

#include <string>

namespace wendro::plugins::updater {

namespace {

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error invalid_symbol(unsigned char c, std::size_t offset) {
  return make_error("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) +
                    ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // The data symbols run up to the first "="; everything after it must be padding.
  std::size_t data = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      data = i;
      break;
    }
    if (symbol_value(c) < 0) return invalid_symbol(c, i);
  }
  // The error names the first "=", not the byte that broke the padding: "AB=C" stops at "C" but
  // reports symbol 61, offset 2.
  for (std::size_t i = data; i < text.size(); ++i) {
    // Padding may only fill the third and fourth place of a group.
    if (text[i] != '=' || i % 4 < 2) return invalid_symbol('=', data);
  }
  // One symbol holds 6 bits, too few for a byte.
  if (data % 4 == 1) return make_error("Invalid input length: " + std::to_string(text.size()));
  if (text.size() % 4 != 0) return make_error("Invalid padding");
  if (data % 4 != 0) {
    const std::size_t last = data - 1;
    const int value = symbol_value(static_cast<unsigned char>(text[last]));
    // Two symbols carry 12 bits for one byte, leaving 4 over; three carry 18 for two bytes,
    // leaving 2. "QQ==" decodes to byte 65, but "QR==" fails because R is 17 and 17 & 0x0F is 1.
    const int unused_mask = data % 4 == 2 ? 0x0F : 0x03;
    if (value & unused_mask)
      return make_error("Invalid last symbol " +
                        std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                        std::to_string(last) + ".");
  }
  std::vector<std::uint8_t> out;
  out.reserve(data / 4 * 3 + 2);
  // Bits already written out drift off the top of acc unmasked; at most 12 are pending, so 32 are
  // plenty.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    acc =
        (acc << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace wendro::plugins::updater
