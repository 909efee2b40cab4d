// The most an update server can make this program hold: every cap of the update exchange
// is here, with the text a call fails with when a server goes past it.
#pragma once

#include <cstdint>
#include <string>

namespace wendro::plugins::updater {

// A check's answer (the release manifest) is read whole into memory: 4 MiB at most.
inline constexpr std::uint64_t kCheckBodyLimit = std::uint64_t(4) << 20;
// A package is held in memory until it is verified and installed: 512 MiB at most.
inline constexpr std::uint64_t kPackageLimit = std::uint64_t(512) << 20;

inline std::string check_body_too_large_text() {
  return "the update response is larger than 4 MiB";
}
inline std::string package_too_large_text() {
  return "the update package is larger than 512 MiB";
}
inline std::string package_longer_than_announced_text(std::uint64_t announced) {
  return "the update package is longer than its announced length of " + std::to_string(announced) +
         " bytes";
}
inline std::string out_of_memory_text() {
  return "out of memory while receiving the update";
}

}  // namespace wendro::plugins::updater
