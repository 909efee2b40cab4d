// Glob patterns: compile, then match a text under the three option sets of the program.
// Input: the pattern, a line feed, the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/url/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  const std::string_view pattern_text = in.line();
  const std::string_view text = in.rest();
  auto pattern = wendro::url::GlobPattern::compile(pattern_text);
  if (!pattern.ok()) return 0;
  FUZZ_CHECK(pattern->text() == pattern_text);

  using wendro::url::GlobOptions;
  const GlobOptions label = wendro::url::label_glob_options();
  const GlobOptions fs = wendro::url::fs_scope_glob_options();
  const GlobOptions opener = wendro::url::opener_scope_glob_options();
  const bool label_match = pattern->matches(text, label);
  const bool fs_match = pattern->matches(text, fs);
  pattern->matches(text, opener);

  // The file-system set only refuses more than the label set, except for letter case.
  const bool has_upper =
      text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos ||
      pattern_text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
  if (!has_upper && fs_match) FUZZ_CHECK(label_match);
  // A pattern without special characters matches exactly itself.
  if (pattern_text.find_first_of("*?[]{}\\!") == std::string_view::npos) {
    FUZZ_CHECK(label_match == (text == pattern_text));
  }
  return 0;
}
