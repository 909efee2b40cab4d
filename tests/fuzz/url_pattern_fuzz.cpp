// URL Pattern from a constructor string: compile, then test and exec against a URL.
// Input: the pattern, a line feed, the URL to match.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  const std::string_view pattern_text = in.line();
  const std::string_view url = in.rest();
  const bool ignore_case = !pattern_text.empty() && pattern_text.size() % 2 == 0;

  for (const std::optional<std::string_view> base :
       {std::optional<std::string_view>(),
        std::optional<std::string_view>("https://b.example/d/")}) {
    auto pattern =
        wendro::url::UrlPattern::create(pattern_text, base, {.ignore_case = ignore_case});
    if (!pattern.ok()) continue;
    // The pattern's own texts compile again.
    wendro::url::UrlPatternInit init;
    init.protocol = pattern->protocol();
    init.username = pattern->username();
    init.password = pattern->password();
    init.hostname = pattern->hostname();
    init.port = pattern->port();
    init.pathname = pattern->pathname();
    init.search = pattern->search();
    init.hash = pattern->hash();
    // Except a hostname that is a lone "[": written "\[" it counts as an IPv6 pattern
    // (two code points), but its own text "[" is one code point, so it is read as a domain
    // name, which cannot hold a "[".
    if (pattern->hostname() != "[") {
      FUZZ_CHECK(wendro::url::UrlPattern::create(init, {.ignore_case = ignore_case}).ok());
    }

    const bool matched = pattern->test(url);
    auto result = pattern->exec(url);
    auto checked = pattern->try_test(url);
    // A match that could not be completed is reported, and never read as a match.
    if (!result.ok() || !checked.ok()) {
      if (!result.ok()) {
        FUZZ_CHECK(result.error_value().kind == wendro::url::UrlPatternErrorKind::Match);
      }
      if (!checked.ok()) {
        FUZZ_CHECK(checked.error_value().kind == wendro::url::UrlPatternErrorKind::Match);
        FUZZ_CHECK(!matched);
      }
      continue;
    }
    FUZZ_CHECK(matched == result->has_value() && matched == *checked);
  }
  return 0;
}
