#include "wendro/ipc/script_message.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

constexpr const char* kKey = R"("__WENDRO_INVOKE_KEY__":"k")";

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
