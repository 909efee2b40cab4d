// UTF-8 checks of outside text.
#pragma once

#include <string>
#include <string_view>

namespace wendro::plugins::updater {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// The same, appended to `out`.
void append_utf8_lossy(std::string& out, std::string_view text);

}  // namespace wendro::plugins::updater
