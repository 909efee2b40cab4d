/*
 * Checks the date parser together with its writer: accepted text is parsed and written back in one
 * normal form, and other text must be refused by parse_rfc3339.
 */
#include "wendro/plugins/updater/rfc3339.h"

#include <gtest/gtest.h>

namespace {

using namespace wendro::plugins::updater;

TEST(Rfc3339, WritesBackInItsOwnOffset) {
  // The normal form has upper-case T and Z, at most nine fraction digits without trailing zeros,
  // and Z for a zero offset. The leap second 23:59:60 becomes the last nanosecond of 23:59:59.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-03-01T09:30:00Z", "2026-03-01T09:30:00Z"},
      {"2026-03-01t09:30:00z", "2026-03-01T09:30:00Z"},
      {"2026-03-01T09:30:00.500Z", "2026-03-01T09:30:00.5Z"},
      {"2026-03-01T09:30:00.000Z", "2026-03-01T09:30:00Z"},
      {"2026-03-01T09:30:00.123456789123+01:00", "2026-03-01T09:30:00.123456789+01:00"},
      {"2026-03-01T09:30:00-00:00", "2026-03-01T09:30:00Z"},
      {"2026-03-01T09:30:00-05:30", "2026-03-01T09:30:00-05:30"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
  };
  for (const auto& [in, out] : cases) {
    auto t = parse_rfc3339(in);
    ASSERT_TRUE(t.ok()) << in << ": " << t.error();
    auto text = format_rfc3339(*t);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, out) << in;
  }
}

TEST(Rfc3339, RefusesWhatIsNotTheForm) {
  // Several of these are near misses of accepted input: 29 February in a non-leap year, second 60
  // at noon, an offset without its colon.
  for (const char* in :
       {"", "2026-03-01", "2026-03-01 09:30:00Z", "2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
        "2026-03-01T24:00:00Z", "2026-03-01T09:60:00Z", "2026-03-01T09:30:00",
        "2026-03-01T09:30:00.Z", "2026-03-01T09:30:00+0100", "2026-03-01T09:30:00Zjunk",
        "2026-03-01T12:00:60Z", "26-03-01T09:30:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(in).ok()) << in;
  }
}

}  // namespace
