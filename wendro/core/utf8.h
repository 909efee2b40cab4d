// Reading UTF-8: one sequence, whether a text is well-formed, and the lossy conversion of
// outside bytes into text.
#pragma once

#include <cstddef>
#include <string>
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

// Whether `text` is well-formed UTF-8 throughout.
inline bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = read_utf8_sequence(text).length;
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

// Appends `text` to `out` with each maximal ill-formed part replaced by one U+FFFD, as the
// Unicode standard recommends: a lead byte and the continuation bytes that could still have
// completed it count as one part, and the byte that broke it starts the next.
inline void append_utf8_lossy(std::string& out, std::string_view text) {
  while (!text.empty()) {
    if (const std::size_t n = read_utf8_sequence(text).length; n != 0) {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    const auto c = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;              // of the sequence this lead byte starts; 0: none
    unsigned char lo = 0x80, hi = 0xBF;  // where its second byte may lie
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t part = 1;
    while (part < length && part < text.size()) {
      const auto d = static_cast<unsigned char>(text[part]);
      if (d < (part == 1 ? lo : 0x80) || d > (part == 1 ? hi : 0xBF)) break;
      ++part;
    }
    out += "\xEF\xBF\xBD";
    text.remove_prefix(part);
  }
}

// `text` as valid UTF-8, as append_utf8_lossy makes it.
inline std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_utf8_lossy(out, text);
  return out;
}

}  // namespace wendro
