#include "wendro/ipc/arguments.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

CommandCall call_with(Body args, std::string command = "set_kiosk_mode") {
  CommandCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  return call;
}

TEST(Arguments, RequiredBooleanTexts) {
  const std::string prefix = "invalid args `enabled` for command `set_kiosk_mode`: ";
  struct Case {
    Body args;
    std::string want;
  } cases[] = {
      {json::object(), prefix + "command set_kiosk_mode missing required key enabled"},
      {json(nullptr), prefix + "command set_kiosk_mode missing required key enabled"},
      {json::array({true}), prefix + "command set_kiosk_mode missing required key enabled"},
      {Bytes{1, 2}, prefix + "command set_kiosk_mode expected a value for key enabled but the "
                             "IPC call used a bytes payload"},
      {json{{"enabled", "true"}}, prefix + "invalid type: string \"true\", expected a boolean"},
      {json{{"enabled", 1}}, prefix + "invalid type: integer `1`, expected a boolean"},
      {json{{"enabled", -5}}, prefix + "invalid type: integer `-5`, expected a boolean"},
      {json{{"enabled", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a boolean"},
      {json{{"enabled", 2.0}}, prefix + "invalid type: floating point `2.0`, expected a boolean"},
      {json{{"enabled", nullptr}}, prefix + "invalid type: unit value, expected a boolean"},
      {json{{"enabled", json::array()}}, prefix + "invalid type: sequence, expected a boolean"},
      {json{{"enabled", json::object()}}, prefix + "invalid type: map, expected a boolean"},
      {json{{"Enabled", true}}, prefix + "command set_kiosk_mode missing required key enabled"},
  };
  for (const auto& c : cases) {
    auto r = required_arg<bool>(call_with(c.args), "enabled");
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
  auto ok = required_arg<bool>(call_with(json{{"enabled", false}}), "enabled");
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(*ok);
}

TEST(Arguments, DescriptionsOfValues) {
  struct Case {
    json value;
    const char* want;
  } cases[] = {
      {json("a\"b\\c\nd"), "string \"a\\\"b\\\\c\\nd\""},
      {json(true), "boolean `true`"},
      {json(18446744073709551615ull), "integer `18446744073709551615`"},
      {json(0.1), "floating point `0.1`"},
      {json(1e21), "floating point `1000000000000000000000.0`"},
      {json(-0.0), "floating point `-0.0`"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.want);
}

TEST(Arguments, IntegersStringsAndOptionals) {
  auto call = call_with(json{{"rid", 7},
                             {"big", 4294967296ull},
                             {"neg", -1},
                             {"path", "/x"},
                             {"none", nullptr},
                             {"list", json::array({"a", "b"})}},
                        "read");
  EXPECT_EQ(*required_arg<std::uint32_t>(call, "rid"), 7u);
  EXPECT_EQ(*required_arg<std::uint8_t>(call_with(json::parse(R"({"n":255})")), "n"), 255);
  EXPECT_FALSE(required_arg<std::uint8_t>(call_with(json::parse(R"({"n":256})")), "n").ok());
  EXPECT_EQ(*required_arg<std::int32_t>(call, "neg"), -1);
  EXPECT_EQ(required_arg<std::uint32_t>(call, "big").error(),
            "invalid args `big` for command `read`: invalid value: integer `4294967296`, "
            "expected u32");
  EXPECT_EQ(required_arg<std::uint64_t>(call, "neg").error(),
            "invalid args `neg` for command `read`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(required_arg<std::uint32_t>(call, "path").error(),
            "invalid args `path` for command `read`: invalid type: string \"/x\", expected u32");
  EXPECT_EQ(*required_arg<std::string>(call, "path"), "/x");
  EXPECT_EQ(*required_arg<std::vector<std::string>>(call, "list"),
            (std::vector<std::string>{"a", "b"}));

  auto absent = optional_arg<std::string>(call, "missing");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  auto null = optional_arg<std::string>(call, "none");
  ASSERT_TRUE(null.ok());
  EXPECT_FALSE(null->has_value());
  EXPECT_EQ(optional_arg<std::string>(call, "rid").error(),
            "invalid args `rid` for command `read`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(optional_arg<std::string>(call_with(Bytes{}, "read"), "x").error(),
            "invalid args `x` for command `read`: command read expected a value for key x but "
            "the IPC call used a bytes payload");
}

TEST(Arguments, ChannelArgument) {
  auto call = call_with(json{{"onEvent", "__CHANNEL__:123"},
                             {"bad", "__CHANNEL__:x"},
                             {"other", "hello"},
                             {"number", 5}},
                        "download");
  auto channel = required_arg<PageChannel>(call, "onEvent");
  ASSERT_TRUE(channel.ok()) << channel.error();
  EXPECT_EQ(channel->id(), 123u);
  EXPECT_EQ(required_arg<PageChannel>(call, "bad").error(),
            "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` "
            "format");
  EXPECT_EQ(required_arg<PageChannel>(call, "other").error(),
            "invalid channel value `hello`, expected a string in the `__CHANNEL__:ID` format");
  EXPECT_EQ(required_arg<PageChannel>(call, "number").error(),
            "invalid args `number` for command `download`: invalid type: integer `5`, expected "
            "a string");
}

}  // namespace
}  // namespace wendro::ipc
