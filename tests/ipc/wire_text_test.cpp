#include "wendro/ipc/wire_text.h"

#include <gtest/gtest.h>

#include "wendro/core/utf8.h"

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

// The one lossy conversion of outside bytes (page paths, file names, a password program's
// output): a maximal ill-formed part is one U+FFFD, appended without moving what is there.
TEST(Utf8Lossy, EachMaximalIllFormedPartIsOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xE2\x82", r},                      // cut off at the end
      {"\xF0\x9F\x98x", r + "x"},           // cut off before another character
      {"\xC0\xAF", r + r},                  // overlong: C0 starts nothing
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80\xBF", r + r},                  // lone continuation bytes
      {"\xFF\xFE", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8_lossy(c.in), c.want);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.want);
    std::string out = "x";
    out.reserve(1 + c.in.size() * 3);
    const char* before = out.data();
    append_utf8_lossy(out, c.in);
    EXPECT_EQ(out, "x" + c.want);
    EXPECT_EQ(out.data(), before);
  }
}

}  // namespace
}  // namespace wendro::ipc
