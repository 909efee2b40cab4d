/*
 * Parses ids strictly, checks header bytes and decodes percent escapes; a malformed number gives
 * nullopt, while a malformed escape is not an error.
 */
#include "wendro/ipc/wire_text.h"

#include "wendro/core/utf8.h"
#include "wendro/url/percent_encode.h"

namespace wendro::ipc {

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value never wraps: after 1844674407370955161 a digit 5
    // passes and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  auto value = parse_decimal_u64(text);
  if (!value || *value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool header_value_is_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

std::string percent_decode_lossy(std::string_view text) {
  // UTF-8 is repaired last, because "%C3%A9" is one character only once both bytes are decoded.
  return utf8_lossy(url::percent_decode(text));
}

}  // namespace wendro::ipc
