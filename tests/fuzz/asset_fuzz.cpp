// The asset scheme's answer to a request URI, from the built-in pages: whatever the URI,
// the answer is a served file or the failure answer, and no header value can break the
// header block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "context/builtin_assets.h"
#include "tests/fuzz/fuzz_input.h"
#include "wendro/assets/asset_response.h"

namespace {

void check(const wendro::assets::AssetResponse& answer) {
  for (const auto& [name, value] : answer.headers) {
    FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }
  if (answer.status == 200) {
    FUZZ_CHECK(answer.header("Content-Type").has_value());
    FUZZ_CHECK(!answer.body.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<wendro::assets::AssetSource> source =
      kestrow::make_builtin_asset_source(kestrow::builtin_asset_header());
  static const wendro::Logger logger;
  wendro::assets::AssetSchemeSettings settings;
  settings.csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  const auto counter = [] { return std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}; };

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(wendro::assets::answer_asset_request("wendro://localhost/" + std::string(input),
                                             wendro::assets::kAssetOrigin, *source, settings,
                                             counter, logger));
  check(wendro::assets::answer_asset_request(input, wendro::assets::kAssetOrigin, *source, settings,
                                             counter, logger));
  return 0;
}
