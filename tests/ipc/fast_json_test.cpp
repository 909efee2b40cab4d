#include "wendro/ipc/fast_json.h"

#include <gtest/gtest.h>

#include <string>

namespace wendro::ipc {
namespace {

// The script-message key rules, and a depth limit of its own.
FastJsonRules message_rules() {
  FastJsonRules r;
  r.unique_top_keys = true;
  r.unique_keys_member = "options";
  return r;
}
FastJsonRules depth_rules(std::size_t depth) {
  FastJsonRules r;
  r.max_depth = depth;
  return r;
}

using json = nlohmann::json;

// Same value, same number kinds (the library's == treats 1 and 1u and 1.0 as equal, the
// argument readers do not), same text.
void expect_same(const json& fast, const json& full, const std::string& text) {
  EXPECT_EQ(fast.dump(), full.dump()) << text;
  std::vector<std::pair<const json*, const json*>> stack{{&fast, &full}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    ASSERT_EQ(a->type(), b->type()) << text << " at " << b->dump();
    if (a->is_structured()) {
      ASSERT_EQ(a->size(), b->size()) << text;
      auto i = a->begin();
      for (auto j = b->begin(); j != b->end(); ++i, ++j) {
        if (a->is_object()) {
          ASSERT_EQ(i.key(), j.key()) << text;
        }
        stack.emplace_back(&*i, &*j);
      }
    }
  }
}

// Texts the fast road must read itself, with the full reader's value.
TEST(FastJson, ReadsCommonTextsAsTheFullReader) {
  const std::string long_text(100000, 'x');
  const char* cases[] = {
      "{}",
      "[]",
      "null",
      "true",
      "0",
      "17",
      "-17",
      "4294967295",
      "4294967296",
      "9223372036854775807",
      "9223372036854775808",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5",
      "-2.25e-3",
      "1e300",
      "0.1",
      "123456789012345678901234567890.0",
      "\"\"",
      "\"plain\"",
      R"("esc \" \\ \/ \b \f \n \r \t \u0001 \u00e9 \u20ac \ud83d\ude00")",
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      " \t\r\n[1, 2 ,3]\n",
      R"({"cmd":"plugin:x|y","callback":4000000000,"error":1,"payload":{"a":[1,{"b":null}],"c":"d"},"options":{"headers":{"X":"1"}},"__WENDRO_INVOKE_KEY__":"k"})",
      R"({"a":1,"a":2})",
      R"({"k":{"z":1,"z":[2]}})",
      R"([[[[[[[[[[1]]]]]]]]]])",
      R"({"b":1,"a":2,"":3})",
  };
  for (const char* c : cases) {
    auto fast = read_json_fast(c, {});
    ASSERT_TRUE(fast.has_value()) << c;
    expect_same(*fast, json::parse(c), c);
  }
  const std::string big = "\"" + long_text + "\"";
  auto fast = read_json_fast(big, {});
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->get_ref<const std::string&>(), long_text);
}

// Texts that are invalid, break a rule, or hold a value where the two readers may differ:
// the fast road leaves every one of them to the full reader.
TEST(FastJson, LeavesDoubtfulTextsToTheFullReader) {
  const FastJsonRules strict = message_rules();
  const FastJsonRules shallow = depth_rules(3);
  struct Case {
    std::string text;
    const FastJsonRules* rules;
  } cases[] = {
      {"", nullptr},
      {" ", nullptr},
      {"{", nullptr},
      {"[1,]", nullptr},
      {"{\"a\":1,}", nullptr},
      {"01", nullptr},
      {"1 2", nullptr},
      {"NaN", nullptr},
      {"'a'", nullptr},
      {"\"\x01\"", nullptr},
      {"\"\xFF\"", nullptr},
      {"\"\xED\xA0\x80\"", nullptr},
      {R"("\ud800")", nullptr},
      {R"("\udc00")", nullptr},
      {R"("\ud800x")", nullptr},
      {R"("\uZZZZ")", nullptr},
      {"-0", nullptr},
      {"[-0]", nullptr},
      {"-0.0", nullptr},
      {"[0, \"-0\"]", nullptr},  // a zero in a text holding "-0": left to the full reader
      {"1e400", nullptr},
      {"-1e400", nullptr},
      {"18446744073709551616", nullptr},
      {std::string("[1]\0", 4), nullptr},
      {R"({"a":1,"a":2})", &strict},
      {R"({"options":{"h":1,"h":2}})", &strict},
      {R"([{"options":{}},{"a":1,"a":2}])", &strict},
      {"[[[[1]]]]", &shallow},
      {"[[[{}]]]", &shallow},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_json_fast(c.text, c.rules ? *c.rules : FastJsonRules{}).has_value())
        << c.text;
  }
  // Within the rules the same texts are read.
  EXPECT_TRUE(read_json_fast(R"({"options":{"h":1},"x":{"h":1,"h":2}})", strict).has_value());
  EXPECT_TRUE(read_json_fast("[[[1]]]", shallow).has_value());
}

// A text followed by the padding the reader may read ahead is read in place.
TEST(FastJson, ReadsAPaddedTextInPlace) {
  std::string buffer = R"({"value":"abc"})";
  const std::size_t size = buffer.size();
  buffer.append(64, '\0');
  auto fast = read_json_fast(std::string_view(buffer.data(), size), {}, true);
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(*fast, json({{"value", "abc"}}));
}

// One reader kept over many texts (as the bridge keeps one) reads each as a reader of its
// own would: buffers kept from a longer, deeper or failed text, or given back after a
// large one, change no answer.
TEST(FastJson, AKeptReaderReadsEachTextAsAFreshOne) {
  const FastJsonRules strict = message_rules();
  const FastJsonRules shallow = depth_rules(3);
  const std::string large = "[\"" + std::string(std::size_t{3} << 20, 'y') + "\",1]";
  const std::string wide = "[\"" + std::string(6000, '1') + "\"]";
  struct Case {
    std::string text;
    const FastJsonRules* rules;
  } cases[] = {
      {R"({"value":"ping 1"})", nullptr},
      {wide, nullptr},  // grows the first buffers
      {R"({"value":"ping 2"})", nullptr},
      {"[[[[1]]]]", &shallow},  // refused at depth 3 ...
      {"[[[[1]]]]", nullptr},   // ... read at the usual depth
      {"[1,", nullptr},         // a failed parse leaves nothing behind
      {R"({"a":1,"a":2})", &strict},
      {R"({"a":1})", &strict},
      {large, nullptr},  // buffers given back after it
      {"\"after\"", nullptr},
      {std::string("{\"k\":\"v\"}"), nullptr},
  };
  FastJsonReader kept;
  for (const auto& c : cases) {
    const FastJsonRules& rules = c.rules ? *c.rules : FastJsonRules{};
    const auto fresh = read_json_fast(c.text, rules);
    const auto again = kept.read(c.text, rules);
    ASSERT_EQ(fresh.has_value(), again.has_value()) << c.text.substr(0, 40);
    if (fresh) {
      EXPECT_EQ(*fresh, *again) << c.text.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace wendro::ipc
