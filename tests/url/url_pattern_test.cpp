#include "wendro/url/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace wendro::url {
namespace {

std::string segments(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "/a";
  return out;
}

// Long but ordinary URLs used to run PCRE2's JIT out of its default stack, and the failed
// match read as "no match".
TEST(UrlPatternMatch, LongInputsStillMatch) {
  auto pattern = UrlPattern::create("https://h/:p*", std::nullopt);
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  for (std::size_t n : {1u, 2200u, 100000u}) {
    const std::string url = "https://h" + segments(n);
    EXPECT_TRUE(pattern->test(url)) << n;
    auto checked = pattern->try_test(url);
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_TRUE(*checked);
    auto result = pattern->exec(url);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->has_value()) << n;
    EXPECT_EQ((*result)->pathname.groups.at("p"), segments(n).substr(1));
  }
  EXPECT_FALSE(pattern->test("https://g" + segments(2200)));
}

// A match that cannot be completed within the engine's limits is an error, never a match:
// test() reads it as no match (for entries that admit), try_test() and exec() report it.
TEST(UrlPatternMatch, ExhaustedMatchIsAnErrorNotAMatch) {
  auto pattern = UrlPattern::create("https://h/:p((?:a+)+)b", std::nullopt);
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_TRUE(pattern->test("https://h/aaab"));
  const std::string url = "https://h/" + std::string(40, 'a') + "cb";
  EXPECT_FALSE(pattern->test(url));
  auto checked = pattern->try_test(url);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error_value().kind, UrlPatternErrorKind::Match);
  EXPECT_NE(checked.error().find("could not be matched"), std::string::npos) << checked.error();
  auto result = pattern->exec(url);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_value().kind, UrlPatternErrorKind::Match);
}

// The repeat check of group names used to compare each name with every earlier one
// (32,768 groups: seconds). The regular expression of that many groups is too large for
// PCRE2, so a pattern that compiles has fewer.
TEST(UrlPatternCompile, ManyGroupsAndARepeatedName) {
  auto pathname_of = [](int groups) {
    std::string path;
    for (int i = 0; i < groups; ++i) path += "/:g" + std::to_string(i);
    return path;
  };
  auto many = UrlPattern::create(UrlPatternInit{.pathname = pathname_of(2000)});
  ASSERT_TRUE(many.ok()) << many.error().substr(0, 200);
  EXPECT_TRUE(many->test(UrlPatternInit{.pathname = segments(2000)}));

  auto repeated = UrlPattern::create(UrlPatternInit{.pathname = pathname_of(32768) + "/:g0"});
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error_value().kind, UrlPatternErrorKind::Parser);
  EXPECT_EQ(repeated.error(), "invalid pattern: the group name \"g0\" is used twice");
}

}  // namespace
}  // namespace wendro::url
