/*
 * Checks how load_update_settings turns a JSON value into the updater's settings or into an error
 * text. One test reads back the fields of an accepted object. The other runs a table in which each
 * row is parsed and loaded on its own, and compares the result with success or with a shared
 * prefix plus the row's own text. Those texts are compared literally, so rewording a message in
 * the loader breaks rows here.
 */
#include "wendro/plugins/updater/update_settings.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using wendro::plugins::updater::load_update_settings;

constexpr const char* kPrefix =
    "Error deserializing 'plugins.updater' within your Wendro configuration: ";

TEST(UpdateSettings, BuiltInShapePasses) {
  auto s = load_update_settings(json::parse(R"({
    "endpoints": ["https://updates.example/api/wendro-update/{{target}}/{{arch}}/{{current_version}}"],
    "pubkey": "YOUR_PUBLIC_KEY_HERE",
    "windows": {"installMode": "passive"}})"));
  // The streamed text is evaluated only if the assertion fails, so error() is not read from a
  // successful result.
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s->endpoints.size(), 1u);
  // Parsing the URL percent-encodes the braces in its path: "{{arch}}" comes back as
  // "%7B%7Barch%7D%7D". Whatever fills in the placeholders from pathname() has to look for the
  // encoded form.
  EXPECT_EQ(s->endpoints[0].pathname(),
            "/api/wendro-update/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D");
  EXPECT_EQ(s->pubkey, "YOUR_PUBLIC_KEY_HERE");
  // The key is absent from the JSON above, so this pins the default: plain http stays refused
  // unless it is asked for.
  EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
}

TEST(UpdateSettings, FailuresCarryTheDecodersText) {
  struct Case {
    const char* settings;
    const char* why;  // null: accepted
  };
  // An http endpoint passes only with the flag set to true, under either spelling; both spellings
  // together count as one field given twice, reported under the camelCase name. A single bad
  // endpoint refuses the whole list, even after a good one. The pubkey is required, while
  // endpoints may be missing and unknown keys are ignored.
  const Case cases[] = {
      {R"({"endpoints": []})", "missing field `pubkey`"},
      {R"({"pubkey": "k"})", nullptr},
      {R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"pubkey": "k", "endpoints": ["http://updates.example/x"]})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey": "k", "endpoints": ["https://a.example/", "ftp://b.example/"]})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/"], "dangerousInsecureTransportProtocol": true})",
       nullptr},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/"], "dangerous-insecure-transport-protocol": true})",
       nullptr},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/"], "dangerousInsecureTransportProtocol": false})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true, "dangerous-insecure-transport-protocol": true})",
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": "k", "endpoints": ["not a url"]})", "invalid URL: "},
      {R"({"pubkey": "k", "endpoints": "https://a.example/"})",
       "invalid type: string \"https://a.example/\", expected a sequence"},
      {R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installMode": "quiet", "installerArgs": ["/S"]}})", nullptr},
      {R"({"pubkey": "k", "windows": {"installerArgs": [1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"pubkey": "k", "unknown": {"ignored": true}})", nullptr},
      {R"(null)", "invalid type: unit value, expected struct Config"},
  };
  for (const auto& c : cases) {
    auto s = load_update_settings(json::parse(c.settings));
    if (!c.why) {
      EXPECT_TRUE(s.ok()) << c.settings << ": " << s.error();
      continue;
    }
    // Stops the whole test rather than just this row, because the checks below read error(), which
    // needs a failed result.
    ASSERT_FALSE(s.ok()) << c.settings;
    // The URL parser's text goes on after its prefix; the rest must match whole.
    if (std::string(c.why) == "invalid URL: ")
      EXPECT_TRUE(s.error().starts_with(std::string(kPrefix) + c.why)) << s.error();
    else
      EXPECT_EQ(s.error(), std::string(kPrefix) + c.why) << c.settings;
  }
}

}  // namespace
