#include "wendro/page/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace wendro::page {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "HelloWorld");
  auto back = z85_decode("HelloWorld");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *back);
}

TEST(Z85, EncodesExtremeGroupsAndRoundTrips) {
  const std::array<std::uint8_t, 8> bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "00000%nSc0");
  EXPECT_EQ(*z85_decode(*text), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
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
