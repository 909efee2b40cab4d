// URL parser: parse, serialise and parse again must give the same URL (the serialiser's
// output is a fixed point), alone and against a base URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/url/url.h"

namespace {

void check_round_trip(const wendro::url::Url& url) {
  const std::string href = url.href();
  auto again = wendro::url::parse_url(href);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(again->origin() == url.origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = wendro::url::parse_url(input);
  if (url.ok()) check_round_trip(*url);

  static const auto base = wendro::url::parse_url("https://user:pw@h.example:8443/a/b/c?q#f");
  auto relative = wendro::url::parse_url(input, &*base);
  if (relative.ok()) check_round_trip(*relative);
  return 0;
}
