// SipHash (Aumasson and Bernstein), with the round counts as parameters. The asset
// tables use SipHash-1-3 with 128-bit output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace wendro::assets {

struct SipHash128 {
  std::uint64_t h1;  // first 64-bit half of the output
  std::uint64_t h2;  // second half
};

// SipHash-c-d over `data` with keys k0, k1; 64-bit or 128-bit output.
std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::span<const std::uint8_t> data);
SipHash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data);

// SipHash-1-3, 128-bit output: the hash of the perfect-hash tables.
inline SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
  return siphash128(1, 3, k0, k1,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace wendro::assets
