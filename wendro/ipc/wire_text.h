// Small readers for texts that arrive on the bridge's wire: ids, header values, paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendro::ipc {

// A decimal unsigned 32-bit number: one optional leading "+", then one or more digits
// and nothing else (no blanks); values above 4294967295 do not parse.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
// The same rule for unsigned 64-bit numbers (at most 18446744073709551615).
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// True when a header value can be read as text: visible ASCII, space and tab only.
bool header_value_is_text(std::string_view value);

// Decodes %XX escapes (a "%" not followed by two hex digits stays as it is), then
// makes the result valid UTF-8 as utf8_lossy (core/utf8.h) does.
std::string percent_decode_lossy(std::string_view text);

}  // namespace wendro::ipc
