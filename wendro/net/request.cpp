/*
 * Checks and converts header text before it is sent. Names must consist of token characters;
 * values are decoded from UTF-8 to one byte per code point, and the first character that does not
 * fit fails the whole value.
 */
#include "wendro/net/request.h"

namespace wendro::net {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals, so 'A' (0x41) is tested as 'a' (0x61); bytes from 0x80 up
  // stay above 'z' and are refused.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

Status check_header_name(std::string_view name) {
  if (name.empty()) return make_error("invalid HTTP header name");
  for (unsigned char c : name) {
    if (!is_token_char(c)) return make_error("invalid HTTP header name");
  }
  return {};
}

Result<std::string> header_value_bytes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    std::uint32_t cp = 0;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < value.size() &&
               (static_cast<unsigned char>(value[i + 1]) & 0xC0) == 0x80) {
      // "é" arrives as C3 A9: 3 shifted left by six is 0xC0, and with 0x29 it gives the single
      // byte 0xE9.
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(value[i + 1]) & 0x3Fu);
      len = 2;
    } else {
      return make_error("failed to parse header value");  // above U+00FF or not UTF-8
    }
    // Two bytes can encode up to U+07FF, so the upper limit is needed: C4 80 gives 0x100 and
    // fails.
    if ((cp < 0x20 && cp != '\t') || cp == 0x7F || cp > 0xFF) {
      return make_error("failed to parse header value");
    }
    out.push_back(static_cast<char>(cp));
    i += len;
  }
  return out;
}

std::string_view trim_header_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace wendro::net
