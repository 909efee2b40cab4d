/*
 * Checks the text that the log writes: a record's time, level, target and message as one formatted
 * string, the file name made from a product name, and the current time in UTC. The format cases
 * use fixed times, so their result does not depend on the clock or the time zone.
 */
#include "wendro/plugins/log/log_line.h"

#include <gtest/gtest.h>

namespace {

using wendro::LogLevel;
using wendro::plugins::format_log_line;
using wendro::plugins::log_file_name;

std::tm utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0: January 2026 is stored as 126 and 0, the
  // year 999 as -901.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LogLine, Format) {
  struct Case {
    std::tm time;
    LogLevel level;
    std::string target, message, expected;
  } cases[] = {
      {utc(2026, 1, 5, 7, 3, 9), LogLevel::Warn, "t", "m", "[2026-01-05][07:03:09][t][WARN] m"},
      {utc(2026, 12, 31, 23, 59, 59), LogLevel::Error, "wendro::manager",
       "AssetNotFound(\"x.png\")",
       "[2026-12-31][23:59:59][wendro::manager][ERROR] AssetNotFound(\"x.png\")"},
      // Years below 1000 keep four digits.
      {utc(999, 2, 3, 0, 0, 0), LogLevel::Warn, "t", "m", "[0999-02-03][00:00:00][t][WARN] m"},
      // Line feeds stay in the message; only the writer adds the final separator.
      {utc(2026, 1, 5, 7, 3, 9), LogLevel::Warn, "t", "a\nb\n",
       "[2026-01-05][07:03:09][t][WARN] a\nb\n"},
      {utc(2026, 1, 5, 7, 3, 9), LogLevel::Error, "", "", "[2026-01-05][07:03:09][][ERROR] "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_log_line(c.time, c.level, c.target, c.message), c.expected);
}

TEST(LogLine, FileNameReplacesTheExtension) {
  // Only the last extension is replaced, so a.b.c becomes a.b.log; a name without one gets .log
  // added.
  struct Case {
    const char* product;
    const char* expected;
  } cases[] = {
      {"Kestrow RMS", "Kestrow RMS.log"},
      {"tool.exe", "tool.log"},
      {"a.b.c", "a.b.log"},
      {".hidden", ".hidden.log"},  // a leading "." is no extension
      {"name.", "name.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_file_name(c.product), c.expected) << c.product;
}

TEST(LogLine, CurrentTimeIsUtc) {
  const std::time_t before = std::time(nullptr);
  std::tm now = wendro::plugins::current_utc();
  const std::time_t after = std::time(nullptr);
  // timegm reads the fields as UTC, where mktime would apply the local zone. The times taken
  // before and after allow for a second that passes during the call.
  const std::time_t back = timegm(&now);
  EXPECT_GE(back, before);
  EXPECT_LE(back, after);
}

}  // namespace
