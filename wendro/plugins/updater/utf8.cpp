/*
 * Walks text one UTF-8 sequence at a time; a sequence length of 0 marks an ill-formed start.
 */
#include "wendro/plugins/updater/utf8.h"

#include "wendro/core/utf8.h"

namespace wendro::plugins::updater {

// Empty text counts as valid.
bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = read_utf8_sequence(text).length;
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_utf8_lossy(out, text);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = read_utf8_sequence(text).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte, so scanning resumes at the very next: 'a', 0xFF, 'b' becomes 'a', U+FFFD,
      // 'b'.
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
}

}  // namespace wendro::plugins::updater
