/*
 * Converts between bytes and Z85 text, group by group. Encoding picks characters from the alphabet
 * by base-85 digit; decoding goes through a reverse table built from the same alphabet at compile
 * time, so the two directions cannot drift apart. Both refuse a length that leaves a partial
 * group, and empty input gives empty output.
 */
#include "wendro/page/z85.h"

#include <array>

namespace wendro::page {
namespace {

constexpr std::array<int, 256> make_decoder() {
  std::array<int, 256> table{};
  // -1 marks a byte outside the alphabet; 0 would not do, since it is the digit of '0'.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kZ85Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kZ85Alphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr std::array<int, 256> kDecoder = make_decoder();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return make_error("Z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // The remainder yields the least significant digit first, so the group is filled from its end.
    for (int d = 4; d >= 0; --d) {
      group[d] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return make_error("Z85 text length must be a multiple of 5");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 64 bits wide, because five digits reach 85^5 - 1 = 4437053124, more than the 4294967295 that
    // 32 bits hold.
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      const int digit = kDecoder[static_cast<unsigned char>(text[i + d])];
      if (digit < 0) return make_error("invalid Z85 character at offset " + std::to_string(i + d));
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu)
      return make_error("Z85 group out of range at offset " + std::to_string(i));
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
  }
  return out;
}

}  // namespace wendro::page
