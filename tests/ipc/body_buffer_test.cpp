#include "wendro/ipc/body_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wendro::ipc {
namespace {

// Grows from a few bytes through heap memory into a mapping of several MiB, in uneven
// steps: everything written is kept in order and the padding after it reads as zeros.
TEST(BodyBuffer, KeepsEverythingWrittenAcrossGrowthAndPadsWithZeros) {
  BodyBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  std::string expected;
  std::size_t step = 1;
  while (expected.size() < (std::size_t{6} << 20)) {
    std::uint8_t* at = buffer.prepare(step + 100);
    ASSERT_NE(at, nullptr);
    for (std::size_t i = 0; i < step; ++i) {
      const char c = static_cast<char>('a' + (expected.size() + i) % 26);
      at[i] = static_cast<std::uint8_t>(c);
    }
    buffer.commit(step);
    expected.append(reinterpret_cast<const char*>(at), step);
    ASSERT_EQ(buffer.size(), expected.size());
    const std::uint8_t* pad = buffer.data() + buffer.size();
    for (std::size_t i = 0; i < kBodyPadding; ++i) ASSERT_EQ(pad[i], 0) << "at " << i;
    step = step * 3 + 7;
  }
  EXPECT_EQ(buffer.text(), expected);
}

TEST(BodyBuffer, RefusesASizeThatCannotBeHeld) {
  BodyBuffer buffer;
  EXPECT_EQ(buffer.prepare(SIZE_MAX), nullptr);
  EXPECT_EQ(buffer.prepare(SIZE_MAX - kBodyPadding), nullptr);
  EXPECT_NE(buffer.prepare(10), nullptr);
}

}  // namespace
}  // namespace wendro::ipc
