// Percent-encode sets and percent-encoding/decoding of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/ascii.h"

namespace wendro::url {

enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

// True when byte `c` (an ASCII code point, or any byte of a non-ASCII one) is in `set`.
bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `text` to `out`, percent-encoding each byte in `set` as "%XX" (upper case).
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" by its byte; anything else stays as it is.
std::string percent_decode(std::string_view text);

bool is_ascii_hex_digit(char c);
bool is_ascii_alpha(char c);
bool is_ascii_digit(char c);
using ::wendro::ascii_lower;
std::string ascii_lowercase(std::string_view text);

}  // namespace wendro::url
