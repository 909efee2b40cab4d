/*
 * Checks the reading of invoke messages that a page script sends as JSON text.
 * parse_script_message is the entry the first tests use; the last test sets it beside its two
 * roads, read_common_script_message for the usual shapes and parse_script_message_by_value for the
 * rest. The direct road may decline a text, which is no refusal: the general road then decides and
 * supplies the error text. Whatever the road, the same text must give the same message or the same
 * error.
 */
#include "wendro/ipc/script_message.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

// No comma follows the entry, so it has to stand last in the object.
constexpr const char* kKey = R"("__WENDRO_INVOKE_KEY__":"k")";

// extra goes in between the payload and the key and must be empty or end with a comma: "extra":0,
// is fine, "extra":0 would break the JSON.
std::string message(const std::string& extra) {
  return R"({"cmd":"plugin:fs|exists","callback":1,"error":2,"payload":{"a":1},)" + extra + kKey +
         "}";
}

TEST(ScriptMessage, WellFormed) {
  auto r = parse_script_message(
      message(R"("options":{"headers":{"X-A":"1"},"customProtocolIpcBlocked":true},"extra":0,)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->cmd, "plugin:fs|exists");
  EXPECT_EQ(r->callback, 1u);
  EXPECT_EQ(r->error, 2u);
  EXPECT_EQ(r->payload, nlohmann::json({{"a", 1}}));
  EXPECT_EQ(r->headers.at("x-a"), "1");
  EXPECT_TRUE(r->custom_protocol_ipc_blocked);
  EXPECT_EQ(r->invoke_key, "k");

  // Options that are missing, null or an empty object mean the same: no headers and the custom
  // protocol not blocked.
  for (const char* options : {"", R"("options":null,)", R"("options":{},)"}) {
    auto plain = parse_script_message(message(options));
    ASSERT_TRUE(plain.ok()) << options << plain.error();
    EXPECT_FALSE(plain->custom_protocol_ipc_blocked);
    EXPECT_TRUE(plain->headers.empty());
  }
  // Keys repeated deeper down (inside the payload) are the payload's business.
  EXPECT_TRUE(parse_script_message(R"({"cmd":"c","callback":1,"error":2,"payload":{"a":1,"a":2},)" +
                                   std::string(kKey) + "}")
                  .ok());
}

TEST(ScriptMessage, Refusals) {
  // A wrong kind and a wrong range are told apart: for a u32 field, 1.5 and the string "1" are an
  // invalid type, while -1 and 4294967296, one above the largest u32, are an invalid value. A
  // repeated field is refused even when both values are equal, as with headers given twice as {}.
  struct Case {
    std::string text;
    const char* contains;
  } cases[] = {
      {R"({"cmd":"a","cmd":"b","callback":1,"error":2,"payload":1,)" + std::string(kKey) + "}",
       "duplicate field `cmd`"},
      {message(R"("options":{"customProtocolIpcBlocked":true,"customProtocolIpcBlocked":false},)"),
       "duplicate field `customProtocolIpcBlocked`"},
      {message(R"("options":{"headers":{},"headers":{}},)"), "duplicate field `headers`"},
      {message(R"("options":{},"options":{},)"), "duplicate field `options`"},
      {R"({"callback":1,"error":2,"payload":1,)" + std::string(kKey) + "}", "missing field `cmd`"},
      {R"({"cmd":"c","callback":1,"error":2,)" + std::string(kKey) + "}",
       "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":null})",
       "missing field `__WENDRO_INVOKE_KEY__`"},
      {R"({"cmd":5,"callback":1,"error":2,"payload":1,)" + std::string(kKey) + "}",
       "invalid type: integer `5`, expected a string"},
      {R"({"cmd":"c","callback":"1","error":2,"payload":1,)" + std::string(kKey) + "}",
       "invalid type: string \"1\", expected u32"},
      {R"({"cmd":"c","callback":1.5,"error":2,"payload":1,)" + std::string(kKey) + "}",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":1,)" + std::string(kKey) + "}",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":-1,"payload":1,)" + std::string(kKey) + "}",
       "invalid value: integer `-1`, expected u32"},
      {message(R"("options":{"customProtocolIpcBlocked":"yes"},)"),
       "invalid type: string \"yes\", expected a boolean"},
      {message(R"("options":{"headers":{"a":1}},)"),
       "invalid type: integer `1`, expected a string"},
      {message(R"("options":[],)"), "invalid type: sequence"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":1,"__WENDRO_INVOKE_KEY__":null})",
       "invalid type: unit value, expected a string"},
      {"[1,2]", "invalid type: sequence"},
      {"[object Object]", "parse error"},
      {"", "parse error"},
      {R"({"cmd":"c"} trailing)", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = parse_script_message(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << c.text << " -> " << r.error();
  }
}

}  // namespace
}  // namespace wendro::ipc

namespace wendro::ipc {
namespace {

// Messages read straight from the document must be the messages of the general road; the
// common ones must take the direct road (else it only costs time), the others must not.
TEST(ScriptMessage, DirectReadGivesTheGeneralRoadsMessage) {
  const std::string key = kKey;
  // options and ids must be empty or end with a comma, payload must not. Both default ids lie in
  // the u32 range, and 3735928559 is above the signed 32-bit limit of 2147483647, so reading it as
  // signed would show.
  auto with = [&](const std::string& options, const std::string& payload = R"({"value":"ping 1"})",
                  const std::string& ids = R"("callback":3735928559,"error":1234567890,)") {
    return R"({"cmd":"e2e_echo",)" + ids + options + R"("payload":)" + payload + "," + key + "}";
  };
  struct Case {
    std::string text;
    // Whether the direct road must return a message. False does not mean refused: an unknown field
    // such as "extra" is left to the general road, and WellFormed shows that parse_script_message
    // accepts one.
    bool direct;
  } cases[] = {
      // What the page script sends.
      {with(R"("options":{"customProtocolIpcBlocked":true},)"), true},
      {with(R"("options":{"headers":{"X-A":"1","b":"two"},"customProtocolIpcBlocked":false},)"),
       true},
      {with(""), true},
      {with(R"("options":null,)"), true},
      {with(R"("options":{"headers":null},)"), true},
      {with(R"("options":{},)", R"({"a":[1,-2,3.5,true,null,{"b":"\u00e9"}],"a":0})"), true},
      {with("", R"("x")", R"("callback":0,"error":4294967295,)"), true},
      {with("", "null"), true},
      // Left to the general road, which may still accept them.
      {with(R"("extra":1,)"), false},
      {with(R"("options":{"other":1},)"), false},
      {with(R"("options":{"headers":{"X-A":"1","x-a":"2"}},)"), false},
      {with(R"("options":{"headers":{"x-a":"2","X-A":"1"}},)"), false},
      {with(R"("options":{"headers":{"a":"1","a":"2"}},)"), false},
      {with("", R"({"v":-0})", R"("callback":0,"error":1,)"), false},
      {with("", R"({"v":-0})"), false},
      {with("", R"("\ud800")"), false},
      {R"({"cmd":"\udc00x","callback":1,"error":2,"payload":1,)" + key + "}", false},
      {with("", "1", R"("callback":1.0,"error":2,)"), false},
      {with("", "1", R"("callback":-1,"error":2,)"), false},
      {with("", "1", R"("callback":1,"error":4294967296,)"), false},
      {with("", "1", R"("callback":1,"error":18446744073709551615,)"), false},
      {with("", "1", R"("callback":1,"callback":1,"error":2,)"), false},
      {with(R"("options":{"customProtocolIpcBlocked":true,"customProtocolIpcBlocked":true},)"),
       false},
      {with(R"("options":{"headers":{},"headers":{}},)"), false},
      {with(R"("options":{"customProtocolIpcBlocked":null},)"), false},
      {with(R"("options":{"headers":{"a":1}},)"), false},
      {with(R"("options":[],)"), false},
      {with("", std::string(600, '[') + std::string(600, ']')), false},
      {R"({"cmd":"c","callback":1,"error":2,)" + key + "}", false},
      {R"({"cmd":"c","callback":1,"error":2,"payload":1})", false},
      {"[1]", false},
      {"{", false},
      {"", false},
  };
  // One reader serves every case and all three calls, so anything a failed read left behind in it
  // could spoil a later result and be noticed.
  PageJsonReader reader;
  for (const auto& c : cases) {
    auto direct = read_common_script_message(c.text, reader);
    EXPECT_EQ(direct.has_value(), c.direct) << c.text;
    auto general = parse_script_message_by_value(c.text, reader);
    auto either = parse_script_message(c.text, reader);
    // The entry must accept exactly what the general road accepts. ASSERT, because the lines below
    // take the value or the error from both results on the strength of this.
    ASSERT_EQ(either.ok(), general.ok()) << c.text;
    if (!general.ok()) {
      EXPECT_EQ(either.error(), general.error()) << c.text;
      continue;
    }
    EXPECT_TRUE(*either == *general) << c.text;
    // Compared separately, since a match of either with general does not tell which road either
    // took.
    if (direct) {
      EXPECT_TRUE(*direct == *general) << c.text;
    }
  }
}

}  // namespace
}  // namespace wendro::ipc
