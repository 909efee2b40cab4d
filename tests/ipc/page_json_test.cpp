#include "wendro/ipc/page_json.h"

#include <gtest/gtest.h>

#include <string>

#include "wendro/ipc/scheme_request.h"
#include "wendro/ipc/script_message.h"

namespace wendro::ipc {
namespace {

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "1") {
  std::string opening(depth, open);
  std::string closing(depth, close);
  if (open == '{') {
    opening.clear();
    for (std::size_t i = 0; i < depth; ++i) opening += "{\"a\":";
  }
  return opening + inner + closing;
}

const std::string kTooDeep = "recursion limit exceeded: values nest deeper than 512 levels";

std::string script_message_with(const std::string& payload) {
  return R"({"cmd":"c","callback":1,"error":2,"payload":)" + payload +
         R"(,"__WENDRO_INVOKE_KEY__":"k"})";
}

TEST(PageJson, NestingUpToTheLimitIsRead) {
  for (char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    auto at_limit = parse_page_json(nested(512, open, close));
    ASSERT_TRUE(at_limit.ok()) << open << at_limit.error();
    const nlohmann::json* v = &*at_limit;
    std::size_t depth = 0;
    while (v->is_structured()) {
      ++depth;
      v = open == '[' ? &(*v)[0] : &(*v)["a"];
    }
    EXPECT_EQ(depth, 512u);
    EXPECT_EQ(*v, 1);

    auto over = parse_page_json(nested(513, open, close));
    ASSERT_FALSE(over.ok()) << open;
    EXPECT_EQ(over.error(), kTooDeep);
  }
}

// Far past the limit, where copying or printing the value used to overflow the stack:
// every road from a page refuses with the reader's text and nothing recurses.
TEST(PageJson, HostileNestingIsRefusedOnEveryRoad) {
  const std::string deep_arrays = nested(100000, '[', ']');
  const std::string deep_objects = nested(100000, '{', '}');
  const std::string unclosed(300000, '[');
  for (const std::string* text : {&deep_arrays, &deep_objects, &unclosed}) {
    auto plain = parse_page_json(*text);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), kTooDeep);

    auto message = parse_script_message(script_message_with(*text));
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(), kTooDeep);

    auto body = parse_scheme_body(BodyKind::Json, Bytes(text->begin(), text->end()));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), kTooDeep);
  }
  // The limit counts open levels, not all brackets: many shallow values are fine.
  std::string wide = "[";
  for (int i = 0; i < 50000; ++i) wide += "[[1]],";
  wide += "0]";
  auto r = parse_page_json(wide);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 50001u);
}

TEST(PageJson, DuplicateKeysByRule) {
  const PageJsonRules strict{.unique_top_keys = true, .unique_keys_member = "options"};
  struct Case {
    const char* text;
    const char* error;  // null: read
  } cases[] = {
      {R"({"a":1,"b":2})", nullptr},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"options":{"h":1,"h":2}})", "duplicate field `h`"},
      // Only the top level and the named member are checked.
      {R"({"payload":{"h":1,"h":2}})", nullptr},
      {R"({"options":{"x":{"h":1,"h":2}}})", nullptr},
      {R"([{"a":1,"a":2}])", nullptr},
      // The member is named at the top level only.
      {R"({"x":{"options":{"h":1,"h":2}}})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_page_json(c.text, strict);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
    }
    // Without the rule the last value wins.
    EXPECT_TRUE(parse_page_json(c.text).ok()) << c.text;
  }
  EXPECT_EQ((*parse_page_json(R"({"a":1,"a":2})"))["a"], 2);
}

// A message of 200,000 distinct keys (the key check used to scan every earlier key for
// each key) is read whole, and a repeat of its first key at the end is still found.
TEST(PageJson, ManyKeysAreCheckedExactly) {
  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  const std::string text = "{" + keys + R"("cmd":"c","callback":1,"error":2,"payload":0,)" +
                           R"("__WENDRO_INVOKE_KEY__":"k"})";
  auto ok = parse_script_message(text);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->cmd, "c");

  auto repeated = parse_script_message(text.substr(0, text.size() - 1) + R"(,"k0":1})");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), "duplicate field `k0`");
}

// At most 128 MiB of text is read: one byte more is refused before reading starts. A text of
// exactly that size is read (here it fails at its first byte); that is shown through the
// library's reader, as the fast one sets up room for the whole text first.
TEST(PageJson, SizeLimit) {
  std::string text(std::size_t{128} << 20, ' ');
  text[0] = 'x';
  auto at_limit = parse_page_json_with_library(text, {});
  ASSERT_FALSE(at_limit.ok());
  EXPECT_TRUE(at_limit.error().starts_with("[json.exception.parse_error.101]")) << at_limit.error();

  text += ' ';
  const std::string too_large = "message too large: 134217729 bytes, at most 134217728 are read";
  auto over = parse_page_json(text);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), too_large);
  auto over_library = parse_page_json_with_library(text, {});
  ASSERT_FALSE(over_library.ok());
  EXPECT_EQ(over_library.error(), too_large);
}

TEST(PageJson, SyntaxErrorsKeepTheLibraryText) {
  for (const char* text : {"", "[1,", "{\"a\" 1}", "1 2", "nul"}) {
    auto r = parse_page_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find("parse error"), std::string::npos) << text << " -> " << r.error();
  }
}

}  // namespace
}  // namespace wendro::ipc
