/*
 * Parses and writes RFC 3339 date-times without touching locale or time zone data. Parsing runs
 * strictly left to right over a small cursor, and each failure names the component it stopped at.
 * The offset is kept beside the local fields and not applied to them, so formatting gives the time
 * back in its own offset.
 */
#include "wendro/plugins/updater/rfc3339.h"

#include <cstdio>

namespace wendro::plugins::updater {

namespace {

bool leap_year(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table; the parser checks the month before it asks.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// A cursor over the text. A failed read leaves the position where it was, which lets the parser
// try `T` and then `t` at the same place. The position never passes the end, so the subtraction in
// `number` cannot wrap.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Exactly `digits` decimal digits.
  bool number(int digits, int& out) {
    if (text_.size() - pos_ < static_cast<std::size_t>(digits)) return false;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += digits;
    out = v;
    return true;
  }
  bool literal(char c) {
    // At the end `peek` gives a zero character, so the end is tested separately to tell it from a
    // real zero byte in the text.
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error component(const char* name) {
  return make_error(std::string("the '") + name + "' component could not be parsed");
}
Error literal_error() {
  return make_error("a character literal was not valid");
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  DateTime t;
  if (!in.number(4, t.year)) return component("year");
  if (!in.literal('-')) return literal_error();
  if (!in.number(2, t.month) || t.month < 1 || t.month > 12) return component("month");
  if (!in.literal('-')) return literal_error();
  if (!in.number(2, t.day) || t.day < 1) return component("day");
  if (t.day > days_in_month(t.year, t.month)) return component("day");
  if (!in.literal('T') && !in.literal('t')) return literal_error();
  if (!in.number(2, t.hour) || t.hour > 23) return component("hour");
  if (!in.literal(':')) return literal_error();
  if (!in.number(2, t.minute) || t.minute > 59) return component("minute");
  if (!in.literal(':')) return literal_error();
  if (!in.number(2, t.second) || t.second > 60) return component("second");
  if (in.literal('.')) {
    int digits = 0;
    std::uint32_t nanos = 0;
    while (in.peek() >= '0' && in.peek() <= '9' && !in.at_end()) {
      // Digits past the ninth are consumed but dropped, so the fraction is cut and not rounded,
      // and the value stays within 32 bits.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++digits;
      in.skip();
    }
    if (digits == 0) return component("subsecond");
    // Scales a short fraction to nanoseconds: `.25` gives 25 after two digits, and seven more
    // factors of ten make 250000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
    t.nanosecond = nanos;
  }
  if (in.literal('Z') || in.literal('z')) {
    t.offset_minutes = 0;
  } else {
    int sign = 0;
    if (in.literal('+'))
      sign = 1;
    else if (in.literal('-'))
      sign = -1;
    else
      return component("offset hour");
    int hours = 0, minutes = 0;
    if (!in.number(2, hours) || hours > 23) return component("offset hour");
    if (!in.literal(':')) return literal_error();
    if (!in.number(2, minutes) || minutes > 59) return component("offset minute");
    // The sign covers hours and minutes together: `-05:30` becomes -330.
    t.offset_minutes = sign * (hours * 60 + minutes);
  }
  if (!in.at_end())
    return make_error("unexpected trailing characters; the end of input was expected");
  if (t.second == 60) {
    // Only at the end of a UTC day; kept as the last moment of that minute.
    int utc = ((t.hour * 60 + t.minute - t.offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return component("second");
    t.second = 59;
    t.nanosecond = 999'999'999;
  }
  return t;
}

Result<std::string> format_rfc3339(const DateTime& t) {
  if (t.year < 0 || t.year > 9999 || t.offset_minutes <= -24 * 60 || t.offset_minutes >= 24 * 60 ||
      t.nanosecond > 999'999'999)
    return make_error("Failed to format date");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (t.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, "%09u", t.nanosecond);
    std::string fraction = buf;
    // 250000000 becomes `25`. The nonzero test above guarantees a digit to stop at, and the
    // nine-digit padding keeps leading zeros.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  if (t.offset_minutes == 0) {
    out += "Z";
  } else {
    int m = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    // The sign comes from the whole offset, because the hour part alone would lose it: -30 is
    // written `-00:30`.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    out += buf;
  }
  return out;
}

}  // namespace wendro::plugins::updater
