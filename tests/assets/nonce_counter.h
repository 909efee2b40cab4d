// Test helpers for the asset scheme: the configured policy and predictable nonces.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "context/context_constants.h"
#include "wendro/assets/csp_policy.h"

namespace kestrow::test {

inline constexpr std::string_view kPolicy = kContentSecurityPolicy;

// Nonce bytes 1, 2, 3, ... (little-endian), so the nonces are "1", "2", "3", ...
inline wendro::assets::NonceBytesSource counter() {
  return [n = std::uint64_t{0}]() mutable {
    ++n;
    std::array<std::uint8_t, 8> b{};
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return b;
  };
}

}  // namespace kestrow::test
