/*
 * Feeds response header lines, one at a time and with their line ends, to a HeadParser and
 * compares the head it has gathered with the expected status, reason text and header pairs. A
 * valid status line begins a new block that replaces the one before, and an empty line completes
 * it. The table runs through one parameterized test with a fresh parser for each row, and a
 * separate test covers the Location flag across two blocks.
 */
#include "wendro/net/response_head.h"

#include <gtest/gtest.h>

#include <vector>

namespace wendro::net {
namespace {

struct HeadCase {
  const char* name;
  std::vector<std::string> lines;
  long status;
  std::string status_text;
  HeaderPairs headers;
  // Left out by the rows that end in a finished block; the two rows without one pass false.
  bool complete = true;
};

class HeadParserTest : public testing::TestWithParam<HeadCase> {};

TEST_P(HeadParserTest, ReadsTheLastBlock) {
  const HeadCase& c = GetParam();
  HeadParser parser;
  for (const auto& line : c.lines) parser.feed(line);
  // The head is read even when the block is unfinished: the Incomplete row still expects the
  // status and the field received so far.
  EXPECT_EQ(parser.block_complete(), c.complete);
  ResponseHead head = parser.head();
  EXPECT_EQ(head.status, c.status);
  EXPECT_EQ(head.status_text, c.status_text);
  EXPECT_EQ(head.headers, c.headers);
}

// The X-Nul line states its 12 bytes, since its literal would otherwise end at the zero byte. In
// Latin1Bytes the byte 0xFC turns into the UTF-8 pair C3 BC and 0xDF into C3 9F. BadStatusLine
// stays at status 0 and incomplete although an empty line follows, because no valid status line
// opened a block.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadParserTest,
    testing::Values(
        HeadCase{"Plain",
                 {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"},
                 200,
                 "OK",
                 {{"Content-Type", "text/plain"}}},
        // HTTP/2 sends no reason phrase: the usual one stands in.
        HeadCase{"NoReason", {"HTTP/2 204\r\n", "\r\n"}, 204, "No Content", {}},
        HeadCase{
            "OwnReasonKept", {"HTTP/1.1 404 Nothing Here\r\n", "\r\n"}, 404, "Nothing Here", {}},
        HeadCase{"UnknownCodeNoReason", {"HTTP/1.1 599\r\n", "\r\n"}, 599, "", {}},
        // An interim answer and a followed redirect are replaced by the answer after them.
        HeadCase{"AfterInterimAndRedirect",
                 {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /b\r\n",
                  "\r\n", "HTTP/1.1 201 Created\r\n", "X-A: 1\r\n", "\r\n"},
                 201,
                 "Created",
                 {{"X-A", "1"}}},
        HeadCase{
            "Incomplete", {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n"}, 200, "OK", {{"X-A", "1"}}, false},
        HeadCase{"ValueTrimmedAndRepeatsKept",
                 {"HTTP/1.1 200 OK\r\n", "Set-Cookie:  a=1 \t\r\n", "Set-Cookie: b=2\r\n", "\r\n"},
                 200,
                 "OK",
                 {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}},
        HeadCase{"FoldedValue",
                 {"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "  two\r\n", "\r\n"},
                 200,
                 "OK",
                 {{"X-Long", "one two"}}},
        HeadCase{"EmptyValue",
                 {"HTTP/1.1 200 OK\r\n", "X-Empty:\r\n", "\r\n"},
                 200,
                 "OK",
                 {{"X-Empty", ""}}},
        // Fields the page could not hold are dropped, the rest of the answer stands.
        HeadCase{"BadFieldsDropped",
                 {"HTTP/1.1 200 OK\r\n", "Bad Name: x\r\n", "no colon here\r\n",
                  std::string("X-Nul: a\0b\r\n", 12), "X-Good: y\r\n", "\r\n"},
                 200,
                 "OK",
                 {{"X-Good", "y"}}},
        // Bytes above 0x7F are byte-string characters: each becomes one code point.
        HeadCase{"Latin1Bytes",
                 {"HTTP/1.1 200 Gr\xfc\xdf\r\n", "X-Name: J\xfcrgen\r\n", "\r\n"},
                 200,
                 "Gr\xc3\xbc\xc3\x9f",
                 {{"X-Name", "J\xc3\xbcrgen"}}},
        HeadCase{"HeaderBeforeStatusIgnored",
                 {"X-A: 1\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
                 200,
                 "OK",
                 {}},
        HeadCase{"BadStatusLine", {"HTTP/1.1 2x0 OK\r\n", "\r\n"}, 0, "", {}, false},
        HeadCase{"BareNewlines",
                 {"HTTP/1.0 301 Moved\n", "Location: /x\n", "\n"},
                 301,
                 "Moved",
                 {{"Location", "/x"}}}),
    [](const testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

TEST(HeadParser, NoticesLocationOfTheCurrentBlockOnly) {
  HeadParser parser;
  // The field name is in lower case here, so the match must ignore case.
  for (const char* line : {"HTTP/1.1 302 Found\r\n", "location: /next\r\n", "\r\n"})
    parser.feed(line);
  EXPECT_TRUE(parser.has_location());
  // Without a reset at the new status line, the flag of the 302 would still be set and the final
  // answer would look like a redirect.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "\r\n"}) parser.feed(line);
  EXPECT_FALSE(parser.has_location());
}

}  // namespace
}  // namespace wendro::net
