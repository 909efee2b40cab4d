#include "wendro/ipc/wire_text.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

TEST(DecimalU32, AcceptsDigitsWithOneOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"0", 0u},
      {"42", 42u},
      {"+7", 7u},
      {"4294967295", 4294967295u},
      {"0004294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_u32(c.text), c.want) << c.text;
}

TEST(DecimalU64, SameRuleUpToTheLimit) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"18446744073709551615", 18446744073709551615u},
      {"+00018446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"184467440737095516150", std::nullopt},
      {"4294967296", 4294967296u},
      {"", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.want) << c.text;
}

TEST(HeaderValueText, VisibleAsciiSpaceAndTabOnly) {
  EXPECT_TRUE(header_value_is_text("abc DEF\t~!"));
  EXPECT_TRUE(header_value_is_text(""));
  EXPECT_FALSE(header_value_is_text("caf\xC3\xA9"));
  EXPECT_FALSE(header_value_is_text("a\x7F"));
  EXPECT_FALSE(header_value_is_text("a\x01"));
}

TEST(PercentDecode, DecodesAndReplacesInvalidUtf8) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"plugin%3Afs%7Cexists", "plugin:fs|exists"},
      {"set_kiosk_mode", "set_kiosk_mode"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},
      // A cut-off three-byte sequence is one replacement, then the next byte as it is.
      {"%E2%82x", "\xEF\xBF\xBDx"},
      // Surrogates are not UTF-8: each byte that cannot start or continue is replaced.
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace wendro::ipc
