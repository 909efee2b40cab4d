#include "wendro/page/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace wendro::page {
namespace {

// Known texts both ways: the reference vector of ZeroMQ RFC 32, the smallest and largest
// group, and nothing at all.
TEST(Z85, EncodesAndDecodesKnownTexts) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "00000%nSc0"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    auto text = z85_encode(c.bytes);
    ASSERT_TRUE(text.ok()) << c.text;
    EXPECT_EQ(*text, c.text);
    auto back = z85_decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.bytes) << c.text;
  }
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  const std::array<std::uint8_t, 3> three{1, 2, 3};
  EXPECT_FALSE(z85_encode(three).ok());
  EXPECT_FALSE(z85_decode("Hell").ok());
  EXPECT_FALSE(z85_decode("Hell\"").ok());
  EXPECT_FALSE(z85_decode("#####").ok());  // above 2^32 - 1
}

}  // namespace
}  // namespace wendro::page
