/*
 * Checks version parsing and the three ways of comparing versions. Precedence ignores build
 * metadata, the full order uses it to separate versions of equal precedence, and versions_differ
 * tells whether two versions are written differently. Each comparison works on parsed versions, so
 * a text must parse before it can be ordered.
 */
#include "wendro/host/semver.h"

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
  // Numeric identifiers compare as numbers; as text, "10" would come before "2".
  EXPECT_LT(*parse_version("1.0.0-2"), *parse_version("1.0.0-10"));
  EXPECT_EQ(compare_precedence(*parse_version("1.0.0+a"), *parse_version("1.0.0")), 0);
}

// A leading zero is refused in the core numbers and in a numeric pre-release identifier, but build
// metadata may have one, as "0.0.2+01" in the next test shows.
TEST(Version, RejectsMalformed) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3+"})
    EXPECT_FALSE(parse_version(text).ok()) << text;
}

TEST(Version, FullOrderTakesBuildMetadata) {
  // Each pair: first < second by the full order (precedence, then build metadata).
  const std::pair<const char*, const char*> ordered[] = {
      {"0.0.2", "0.0.2+1"},
      {"0.0.2+1", "0.0.2+2"},
      {"0.0.2+2", "0.0.2+10"},
      {"0.0.2+1", "0.0.2+01"},   // equal value: fewer leading zeros first
      {"0.0.2+99", "0.0.2+a"},   // numeric before alphanumeric
      {"0.0.2+a", "0.0.2+a.1"},  // more identifiers greater
      {"0.0.2+B", "0.0.2+a"},    // ASCII order
      {"0.0.2+zzz", "0.0.3"},    // precedence first
      {"1.0.0-rc.1+9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0-rc.1+build"},
  };
  for (const auto& [low, high] : ordered) {
    auto a = parse_version(low), b = parse_version(high);
    ASSERT_TRUE(a.ok() && b.ok()) << low << " " << high;
    EXPECT_LT(wendro::app::compare_versions(*a, *b), 0) << low << " < " << high;
    // The swapped call must give the opposite sign, which catches a comparison that answers "less"
    // both ways.
    EXPECT_GT(wendro::app::compare_versions(*b, *a), 0) << high << " > " << low;
  }
  EXPECT_EQ(wendro::app::compare_versions(*parse_version("1.0.0+x.1"), *parse_version("1.0.0+x.1")),
            0);
}

TEST(Version, DiffersAsText) {
  using wendro::app::versions_differ;
  // Build identifiers 01 and 1 have equal value but different text, and that is enough to differ.
  EXPECT_TRUE(versions_differ(*parse_version("0.0.2+01"), *parse_version("0.0.2+1")));
  EXPECT_TRUE(versions_differ(*parse_version("0.0.1"), *parse_version("0.0.2")));
  EXPECT_TRUE(versions_differ(*parse_version("0.0.2-a"), *parse_version("0.0.2")));
  EXPECT_FALSE(versions_differ(*parse_version("0.0.2+b"), *parse_version("0.0.2+b")));
}

}  // namespace
