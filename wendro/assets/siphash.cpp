/*
 * Computes SipHash with selectable round counts and a 64-bit or 128-bit result. Both forms share
 * the absorbing step and differ in the constants mixed in before and after it, so their results
 * are unrelated even for equal keys and data.
 */
#include "wendro/assets/siphash.h"

#include <bit>

namespace wendro::assets {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  // Reads the state without changing it, so more rounds can follow.
  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Assembled byte by byte, so the result doesn't depend on the host's byte order or on alignment.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Initialises the state and absorbs the whole message, up to the finalisation.
SipState absorb(int c_rounds, std::uint64_t k0, std::uint64_t k1, bool wide,
                std::span<const std::uint8_t> data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const std::size_t full = data.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const std::uint64_t m = load_le64(data.data() + i);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // The final block is absorbed even for empty input. It holds the length modulo 256 on top and
  // the 0 to 7 leftover bytes below: for 11 bytes, bytes 8 to 10 go to shifts 0, 8 and 16, and 11
  // to shift 56.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
  for (std::size_t i = full; i < data.size(); ++i) {
    last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - full));
  }
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;
  return s;
}

}  // namespace

std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::span<const std::uint8_t> data) {
  SipState s = absorb(c_rounds, k0, k1, false, data);
  s.v2 ^= 0xff;
  s.rounds(d_rounds);
  return s.fold();
}

SipHash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data) {
  SipState s = absorb(c_rounds, k0, k1, true, data);
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  // Must be taken before the next rounds, because the second half continues from this same state.
  const std::uint64_t h1 = s.fold();
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  return {h1, s.fold()};
}

}  // namespace wendro::assets
