/*
 * Checks how version texts are parsed, ordered and refused.
 */
#include "wendro/app/semver.h"

#include <gtest/gtest.h>

namespace {

using wendro::app::parse_version;

TEST(Version, ParsesAndOrders) {
  auto v = parse_version("0.0.2");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->patch, 2u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_LT(*v, *parse_version("0.0.3"));
  EXPECT_LT(*v, *parse_version("0.1.0"));
  EXPECT_LT(*parse_version("1.0.0-alpha"), *parse_version("1.0.0"));
  EXPECT_LT(*parse_version("1.0.0-alpha.1"), *parse_version("1.0.0-alpha.beta"));
  // Numeric parts compare as numbers: as text, "10" would sort before "2".
  EXPECT_LT(*parse_version("1.0.0-2"), *parse_version("1.0.0-10"));
  // Build metadata after the plus sign has no weight in precedence.
  EXPECT_EQ(compare_precedence(*parse_version("1.0.0+a"), *parse_version("1.0.0")), 0);
}

TEST(Version, RejectsMalformed) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3+"})
    EXPECT_FALSE(parse_version(text).ok()) << text;
}

}  // namespace
