#include "wendro/ipc/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

std::string every_byte_below_0x80() {
  std::string s;
  for (int c = 0; c < 0x80; ++c) s.push_back(static_cast<char>(c));
  return s;
}

// Whatever the value, the text is the library's dump() byte for byte.
TEST(JsonWriter, WritesWhatTheLibraryWrites) {
  json nested = json::array();
  json* at = &nested;
  for (int i = 0; i < 50; ++i) {
    at->push_back(json::object({{"k", i}}));
    (*at)[0]["next"] = json::array();
    at = &(*at)[0]["next"];
  }
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      0u,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.0,
      1.0,
      0.1,
      "",
      every_byte_below_0x80(),
      "\x7F \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 / \\ \"",
      std::string(100000, 'x') + "\n" + std::string(10, '"'),
      json::array(),
      json::object(),
      json::array({1, "a", nullptr, json::array({json::object()}), 2.5}),
      json::object({{"b", 1}, {"a", json::array({true})}, {"", ""}, {"\n\x01", "k"}}),
      nested,
  };
  for (const auto& c : cases) {
    std::string out = "prefix";
    ASSERT_TRUE(append_json(c, out).ok()) << c.dump();
    EXPECT_EQ(out, "prefix" + c.dump());
  }
}

// Floats: the shortest text that reads back as the same number, with ".0" on whole numbers;
// JSON has no NaN or infinity, which are written as null. Alone and inside an array.
TEST(JsonWriter, FloatTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5e-300, "-2.5e-300"},
      {1e300, "1e+300"},
      {123456.789, "123456.789"},
      {inf, "null"},
      {-inf, "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(append_json(json(c.value), out).ok()) << c.text;
    EXPECT_EQ(out, c.text);
    out.clear();
    ASSERT_TRUE(append_json(json::array({c.value, json::object({{"f", c.value}})}), out).ok());
    EXPECT_EQ(out, std::string("[") + c.text + ",{\"f\":" + c.text + "}]");
  }
}

// Bytes that need an escape (and some that do not: DEL, space, the bytes of a two-byte
// UTF-8 character, which are above 0x7F), at every place within and across the sixteen-
// and eight-byte steps of the writer's scan, alone and in runs.
TEST(JsonWriter, EscapesAtEveryOffset) {
  const std::string specials[] = {
      "\"", "\\", std::string(1, '\0'), "\x01", "\x1F", "\n", "\x7F", "\x20", "\xC3\xA9"};
  for (const std::string& special : specials) {
    for (std::size_t before = 0; before < 40; ++before) {
      for (std::size_t count : {1, 2, 9, 17}) {
        std::string s(before, 'a');
        for (std::size_t i = 0; i < count; ++i) s += special;
        s += std::string(before % 19, 'b');
        std::string out;
        ASSERT_TRUE(append_json(json(s), out).ok());
        ASSERT_EQ(out, json(s).dump()) << int(special[0]) << " after " << before;
      }
    }
  }
}

// Text that is not UTF-8 is refused with the place of the first bad byte; nothing is written.
TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  const struct {
    json value;
    const char* error;
  } cases[] = {
      {std::string("ok \xFF"),
       "[json.exception.type_error.316] invalid UTF-8 byte at index 3: 0xFF"},
      {json::array({"fine", std::string("\xC3")}),
       "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3"},
      // An encoded UTF-16 surrogate, as a key.
      {json::object({{std::string("\xED\xA0\x80"), 1}}),
       "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xA0"},
      {json::object({{"k", std::string("\xC0\xAF")}}),
       "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xC0"},
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    auto written = append_json(c.value, out);
    ASSERT_FALSE(written.ok()) << c.error;
    EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(out, "kept");
  }
  // Binary values take the library's own form.
  std::string out;
  const json binary = json::binary({1, 2});
  ASSERT_TRUE(append_json(binary, out).ok());
  EXPECT_EQ(out, binary.dump());
}

}  // namespace
}  // namespace wendro::ipc
