// Date-times in the RFC 3339 internet form ("2026-03-01T09:30:00.25+01:00").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC
};

// Parses the RFC 3339 form ("T" or "t" between date and time, "Z"/"z" or a numeric offset).
// A leap second (":60") is taken as the last nanosecond of the minute 23:59 UTC.
Result<DateTime> parse_rfc3339(std::string_view text);

// Writes the time in RFC 3339 form in its own offset: seconds always, a fraction only when
// it is not zero (without trailing zeros), "Z" for a zero offset. Fails with
// "Failed to format date" for a value the form cannot hold.
Result<std::string> format_rfc3339(const DateTime& time);

}  // namespace wendro::plugins::updater
