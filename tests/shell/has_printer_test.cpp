/*
 * Feeds sample command output to the parser that decides whether the printer count is above zero.
 */
#include "src/lib/has_printer.h"

#include <gtest/gtest.h>

namespace {

TEST(PrinterCount, ParseRule) {
  // The limit is 32 bits unsigned: 4294967295 still counts, while 4294967296 overflows and yields
  // false.
  struct Case {
    const char* output;
    bool positive;
  } cases[] = {
      {"0\n", false},
      {"1\n", true},
      {"2\n", true},
      {"+3\n", true},
      {"  7  \n", true},
      {"\xC2\xA0"
       "5\xE3\x80\x80",
       true},
      {"", false},
      {"\n", false},
      {"-1\n", false},
      {"1 2\n", false},
      {"4294967295", true},
      {"4294967296", false},
      {"++1", false},
      {"0x1", false},
      {"1\xEF\xBF\xBD", false},
      {"00", false},
      {"007", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kestrow::printer_count_positive(c.output), c.positive) << '"' << c.output << '"';
}

}  // namespace
