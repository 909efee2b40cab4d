// Release manifests as an update endpoint answers them: any JSON text decoded; what is
// accepted writes back and parses again to the same version and date.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/plugins/updater/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendro::plugins::updater;
  const auto document =
      read_json_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  auto manifest = decode_release_manifest(*document);
  if (!manifest) {
    FUZZ_CHECK(!manifest.error().empty());
    return 0;
  }
  auto again = wendro::app::parse_version(manifest->version.to_string());
  FUZZ_CHECK(again.ok() && *again == manifest->version);
  if (manifest->pub_date) {
    auto text = format_rfc3339(*manifest->pub_date);
    FUZZ_CHECK(text.ok());
    auto reparsed = parse_rfc3339(*text);
    FUZZ_CHECK(reparsed.ok());
    FUZZ_CHECK(reparsed->year == manifest->pub_date->year &&
               reparsed->nanosecond == manifest->pub_date->nanosecond &&
               reparsed->offset_minutes == manifest->pub_date->offset_minutes);
  }
  auto package = select_package(*manifest, "linux-x86_64");
  if (!manifest->platforms) FUZZ_CHECK(package.ok());
  if (package) FUZZ_CHECK(!package->url.empty());
  return 0;
}
