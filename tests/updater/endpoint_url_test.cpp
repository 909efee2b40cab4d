/*
 * Checks how an update endpoint becomes a request URL. The version is encoded first, then
 * fill_endpoint puts version, target and architecture in place of the double-brace markers of an
 * already parsed URL, in its path or its query.
 */
#include "wendro/plugins/updater/endpoint_url.h"

#include <gtest/gtest.h>

namespace {

using namespace wendro::plugins::updater;

TEST(EndpointUrl, EncodesTheVersion) {
  // "+", control bytes and non-ASCII bytes become "%" and two upper-case hex digits: the UTF-8
  // bytes C3 A9 give %C3%A9.
  const std::pair<std::string, std::string> cases[] = {
      {"0.0.2", "0.0.2"},
      {"1.0.0-beta.1+build.7", "1.0.0-beta.1%2Bbuild.7"},
      {std::string("1\x01\x1f\x7f", 4), "1%01%1F%7F"},
      {"1.0.0-\xc3\xa9", "1.0.0-%C3%A9"},
      {"a b/c?#%", "a b/c?#%"},  // only the named bytes are encoded
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_version(in), out) << in;
}

TEST(EndpointUrl, FillsPathAndQueryPlaceholders) {
  struct Case {
    const char* endpoint;
    const char* target;
    const char* expected;
  };
  // The third row repeats a marker, so both places must be filled; the last has none and comes
  // back unchanged.
  const Case cases[] = {
      {"https://u.example/api/wendro-update/{{target}}/{{arch}}/{{current_version}}", "linux",
       "https://u.example/api/wendro-update/linux/x86_64/0.0.2%2Bb"},
      {"https://u.example/check?t={{target}}&a={{arch}}&v={{current_version}}", "linux",
       "https://u.example/check?t=linux&a=x86_64&v=0.0.2%2Bb"},
      {"https://u.example/{{target}}/{{target}}", "custom", "https://u.example/custom/custom"},
      {"https://u.example/fixed", "linux", "https://u.example/fixed"},
  };
  for (const auto& c : cases) {
    auto endpoint = wendro::url::parse_url(c.endpoint);
    ASSERT_TRUE(endpoint.ok()) << c.endpoint;
    // The version goes in as 0.0.2%2Bb and must come out so: encoding it again would give %252B.
    auto filled = fill_endpoint(*endpoint, encode_version("0.0.2+b"), c.target, "x86_64");
    ASSERT_TRUE(filled.ok()) << filled.error();
    EXPECT_EQ(filled->href(), c.expected);
  }
}

TEST(EndpointUrl, TargetGoesInUnencoded) {
  // The target is not encoded: a "#" in it starts the fragment.
  auto endpoint = wendro::url::parse_url("https://u.example/x?{{target}}");
  ASSERT_TRUE(endpoint.ok());
  auto filled = fill_endpoint(*endpoint, "0.0.2", "a#b", "x86_64");
  ASSERT_TRUE(filled.ok());
  // The filled text ends in "?a#b", which splits into query and fragment.
  EXPECT_EQ(filled->search(), "?a");
  EXPECT_EQ(filled->hash(), "#b");
}

}  // namespace
