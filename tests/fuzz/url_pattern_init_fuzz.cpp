// URL Pattern from an init object: each member one line of the input (an empty line leaves
// the member out, a line of one "\x01" gives the empty text), then test and exec with the
// rest of the input as URL and as an init of the same shape.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/url/url_pattern.h"

namespace {

std::optional<std::string> member(kestrow::fuzz::FuzzInput& in) {
  const std::string_view line = in.line();
  if (line.empty()) return std::nullopt;
  if (line == "\x01") return std::string();
  return std::string(line);
}

wendro::url::UrlPatternInit read_init(kestrow::fuzz::FuzzInput& in) {
  wendro::url::UrlPatternInit init;
  for (auto* m : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                  &init.pathname, &init.search, &init.hash, &init.base_url}) {
    *m = member(in);
  }
  return init;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  const bool ignore_case = in.byte() & 1;
  const wendro::url::UrlPatternInit init = read_init(in);
  auto pattern = wendro::url::UrlPattern::create(init, {.ignore_case = ignore_case});
  if (!pattern.ok()) return 0;

  kestrow::fuzz::FuzzInput rest(reinterpret_cast<const std::uint8_t*>(in.rest().data()),
                                in.rest().size());
  const std::string url(rest.rest());
  const bool matched = pattern->test(url);
  auto result = pattern->exec(url);
  if (result.ok()) {
    FUZZ_CHECK(matched == result->has_value());
  } else {
    // A match that could not be completed is reported, and never read as a match.
    FUZZ_CHECK(result.error_value().kind == wendro::url::UrlPatternErrorKind::Match);
    FUZZ_CHECK(!matched);
  }

  const wendro::url::UrlPatternInit input = read_init(rest);
  const bool init_matched = pattern->test(input);
  auto init_result = pattern->exec(input);
  if (init_result.ok())
    FUZZ_CHECK(init_matched == init_result->has_value());
  else
    FUZZ_CHECK(!init_matched);
  return 0;
}
