/*
 * Runs tables of inputs through the header name check, the header value conversion and the choice
 * of a proxy from environment variables, and compares results and exact error texts. Nothing here
 * opens a connection. The proxy cases supply their variables through a lookup function over a map,
 * in place of the environment of the test process.
 */
#include <gtest/gtest.h>

#include <map>

#include "wendro/net/proxy.h"
#include "wendro/net/request.h"

namespace wendro::net {
namespace {

TEST(HeaderText, NamesMustBeTokens) {
  for (const char* good : {"accept", "X-Custom_1", "a!#$%&'*+-.^_`|~z"}) {
    EXPECT_TRUE(check_header_name(good).ok()) << good;
  }
  for (const char* bad : {"", "bad name", "colon:", "tab\t", "new\nline", "caf\xc3\xa9"}) {
    Status checked = check_header_name(bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_EQ(checked.error(), "invalid HTTP header name");
  }
}

TEST(HeaderText, ValuesBecomeBytes) {
  struct Case {
    std::string value;
    std::optional<std::string> bytes;  // none: refused
  };
  // Text goes in as UTF-8 and comes out with one byte per character, so U+00FC shrinks from two
  // bytes to one. The row with a zero byte states its length of 3, because the literal alone would
  // end at the zero and test just "a".
  const Case cases[] = {
      {"text/plain; q=1", "text/plain; q=1"},
      {"a\tb", "a\tb"},
      {"", ""},
      {"J\xc3\xbcrgen", "J\xfcrgen"},        // U+00FC is one byte
      {"\xe2\x82\xac", std::nullopt},        // U+20AC is no byte
      {"a\r\nX-Injected: 1", std::nullopt},  // no second header through a value
      {std::string("a\0b", 3), std::nullopt},
      {"del\x7f", std::nullopt},
      {"\xff", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    auto bytes = header_value_bytes(c.value);
    if (c.bytes) {
      ASSERT_TRUE(bytes.ok()) << c.value;
      EXPECT_EQ(*bytes, *c.bytes);
    } else {
      ASSERT_FALSE(bytes.ok()) << c.value;
      EXPECT_EQ(bytes.error(), "failed to parse header value");
    }
  }
}

TEST(EnvironmentProxy, PicksByScheme) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* url;
    std::optional<std::string> proxy;
    // Compared only when a proxy is found, so it has no effect in rows that expect none.
    std::string no_proxy;
  };
  const Case cases[] = {
      {"None", {}, "https://a.example/", std::nullopt, ""},
      {"HttpsUpper", {{"HTTPS_PROXY", "http://p:1"}}, "https://a.example/", "http://p:1", ""},
      {"LowerFirst",
       {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
       "https://a/",
       "http://low:1",
       ""},
      {"HttpUsesHttpProxy",
       {{"HTTP_PROXY", "http://h:1"}, {"HTTPS_PROXY", "http://s:1"}},
       "http://a/",
       "http://h:1",
       ""},
      {"AllAsFallback",
       {{"ALL_PROXY", "socks5://s:1"}, {"NO_PROXY", "localhost,.lan"}},
       "HTTPS://a/",
       "socks5://s:1",
       "localhost,.lan"},
      {"EmptyIsUnset",
       {{"https_proxy", ""}, {"all_proxy", "http://all:1"}},
       "https://a/",
       "http://all:1",
       ""},
      {"OtherSchemeOnlyAll", {{"HTTPS_PROXY", "http://s:1"}}, "ftp://a/", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A variable that is set but empty comes back as an empty string, not as nullopt, so skipping
    // it is left to environment_proxy: in EmptyIsUnset the empty https_proxy must give way to
    // all_proxy.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto proxy = environment_proxy(c.url, env);
    ASSERT_EQ(proxy.has_value(), c.proxy.has_value());
    if (proxy) {
      EXPECT_EQ(proxy->url, *c.proxy);
      EXPECT_EQ(proxy->no_proxy, c.no_proxy);
    }
  }
}

}  // namespace
}  // namespace wendro::net
