// Reading one UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace wendro {

struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: the bytes at the start form no well-formed sequence
};

// The well-formed sequence at the start of `s`. Overlong forms, surrogates, values past
// U+10FFFF and cut-off sequences are ill-formed (so "\xC0\xAA" is not a "*").
inline Utf8Sequence read_utf8_sequence(std::string_view s) {
  if (s.empty()) return {};
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1};
  std::size_t length;
  char32_t cp;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    cp = b & 0x07;
  } else {
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto d = static_cast<unsigned char>(s[k]);
    if ((d & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (d & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

}  // namespace wendro
