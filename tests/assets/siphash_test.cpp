#include "wendro/assets/siphash.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wendro::assets {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

// The paper's SipHash-2-4 vector: key 00..0f, message 00..0e.
TEST(SipHash, PaperVector24) {
  EXPECT_EQ(siphash64(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, counting(15)),
            0xa129ca6149be45e5ULL);
}

// SipHash-1-3 with keys 0, 0 is CPython's bytes hash under PYTHONHASHSEED=0; these
// values came from that interpreter. Lengths cover the tail-only, exact-block and
// block-plus-tail paths.
TEST(SipHash, OneThreeMatchesIndependent64BitValues) {
  struct Case {
    std::vector<std::uint8_t> message;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {bytes("a"), 4644417185603328019ULL},           {bytes("abcdefg"), 7904145750247929094ULL},
      {bytes("abcdefgh"), 4574395652268504554ULL},    {counting(15), 17514137373579004394ULL},
      {bytes("/index.html"), 4615160932286198282ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(siphash64(1, 3, 0, 0, c.message), c.expected) << c.message.size();
  }
}

// The 128-bit finalisation checked against libsodium's SipHash-2-4 128 for every
// message length up to three blocks and a key with both halves set.
TEST(SipHash, WideOutputMatchesLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[crypto_shorthash_siphashx24_KEYBYTES];
  for (unsigned i = 0; i < sizeof key; ++i) key[i] = static_cast<unsigned char>(i);
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  for (std::size_t n = 0; n <= 24; ++n) {
    const auto message = counting(n);
    unsigned char expected[crypto_shorthash_siphashx24_BYTES];
    crypto_shorthash_siphashx24(expected, message.data(), message.size(), key);
    const SipHash128 got = siphash128(2, 4, k0, k1, message);
    unsigned char actual[16];
    for (int i = 0; i < 8; ++i) {
      actual[i] = static_cast<unsigned char>(got.h1 >> (8 * i));
      actual[8 + i] = static_cast<unsigned char>(got.h2 >> (8 * i));
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(actual), 16),
              std::string(reinterpret_cast<char*>(expected), 16))
        << "length " << n;
  }
}

}  // namespace
}  // namespace wendro::assets
