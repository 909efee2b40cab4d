// The hosted origin pattern and the HTTP plug-in's URL scopes.
#include "wendro/url/remote_origin_pattern.h"

#include <gtest/gtest.h>

namespace wendro::url {
namespace {

constexpr const char* kHosted = "https://kestrow.cloud/*";

struct Components {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

Components components_of(const UrlPattern& p) {
  return {p.protocol(), p.username(), p.password(), p.hostname(),
          p.port(),     p.pathname(), p.search(),   p.hash()};
}

void expect_components(const UrlPattern& p, const Components& want) {
  auto got = components_of(p);
  EXPECT_EQ(got.protocol, want.protocol);
  EXPECT_EQ(got.username, want.username);
  EXPECT_EQ(got.password, want.password);
  EXPECT_EQ(got.hostname, want.hostname);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.pathname, want.pathname);
  EXPECT_EQ(got.search, want.search);
  EXPECT_EQ(got.hash, want.hash);
}

TEST(RemoteOriginPattern, HostedOriginCompletesSearchHashAndDefaultPort) {
  auto r = parse_remote_origin_pattern(kHosted);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, kHosted);
  expect_components(*r->pattern, {"https", "*", "*", "kestrow.cloud", "", "/*", "*", "*"});
}

TEST(RemoteOriginPattern, HostedOriginMatchesOnlyItsOrigin) {
  auto r = parse_remote_origin_pattern(kHosted);
  ASSERT_TRUE(r.ok()) << r.error();
  struct Case {
    const char* url;
    bool matches;
  } cases[] = {
      {"https://kestrow.cloud/", true},
      {"https://kestrow.cloud/login", true},
      {"https://kestrow.cloud/app/sales?store=4&day=today#total", true},
      {"https://kestrow.cloud:443/login", true},  // the default port is dropped by URL parsing
      {"https://KESTROW.cloud/login", true},      // hosts are lower-cased by URL parsing
      {"https://clerk:secret@kestrow.cloud/", true},
      {"http://kestrow.cloud/login", false},
      {"https://kestrow.cloud:8443/login", false},
      {"https://kestrow.cloud:80/login", false},
      {"https://app.kestrow.cloud/login", false},
      {"https://kestrow.cloud.example.com/", false},
      {"https://example.com/kestrow.cloud/", false},
      {"wendro://localhost/index.html", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r->pattern->test(c.url), c.matches) << c.url;
  }
}

TEST(RemoteOriginPattern, CompletionOfPathnameSearchAndHash) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  } cases[] = {
      {"https://kestrow.cloud", "*", "*", "*"},
      {"https://kestrow.cloud/", "*", "*", "*"},
      {"https://kestrow.cloud/login?", "/login", "*", "*"},
      {"https://kestrow.cloud/login#", "/login", "*", "*"},
      {"https://kestrow.cloud/login?a=1", "/login", "a=1", "*"},
      {"https://kestrow.cloud/login", "/login", "*", "*"},
  };
  for (const auto& c : cases) {
    auto r = parse_remote_origin_pattern(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->pattern->pathname(), c.pathname) << c.text;
    EXPECT_EQ(r->pattern->search(), c.search) << c.text;
    EXPECT_EQ(r->pattern->hash(), c.hash) << c.text;
  }
  auto bare = parse_remote_origin_pattern("https://kestrow.cloud");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->pattern->test("https://kestrow.cloud/any/path?q#f"));
}

TEST(RemoteOriginPattern, FixedSegmentMatchesOnlyThatPath) {
  auto r = parse_remote_origin_pattern("https://kestrow.cloud/login");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->pattern->test("https://kestrow.cloud/login?next=%2F#x"));
  EXPECT_FALSE(r->pattern->test("https://kestrow.cloud/login/reset"));
  EXPECT_FALSE(r->pattern->test("https://kestrow.cloud/"));
}

TEST(RemoteOriginPattern, ExplicitPorts) {
  auto default_port = parse_remote_origin_pattern("https://kestrow.cloud:443/*");
  ASSERT_TRUE(default_port.ok());
  EXPECT_EQ(default_port->pattern->port(), "");
  EXPECT_TRUE(default_port->pattern->test("https://kestrow.cloud/x"));

  auto other = parse_remote_origin_pattern("https://kestrow.cloud:8443/*");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->pattern->port(), "8443");
  EXPECT_TRUE(other->pattern->test("https://kestrow.cloud:8443/x"));
  EXPECT_FALSE(other->pattern->test("https://kestrow.cloud/x"));
}

TEST(RemoteOriginPattern, Errors) {
  struct Case {
    const char* text;
    UrlPatternErrorKind kind;
  } cases[] = {
      {"kestrow.cloud/*", UrlPatternErrorKind::BaseUrlRequired},
      {"", UrlPatternErrorKind::BaseUrlRequired},
      {"/login", UrlPatternErrorKind::BaseUrlRequired},
      {"https://kestrow.cloud/:id/:id", UrlPatternErrorKind::Parser},
      {"https://kestrow.cloud/{a", UrlPatternErrorKind::Parser},
      {"https://kestrow.cloud/(a", UrlPatternErrorKind::Tokenizer},
      {"https://kestrow.cloud/:", UrlPatternErrorKind::Tokenizer},
      {"https://kestrow.cloud/([a)", UrlPatternErrorKind::RegExp},
      {"https://kestrow.cloud/((?R))", UrlPatternErrorKind::RegExp},
      {"https://kest row.cloud/*", UrlPatternErrorKind::Url},
      {"https://kestrow.cloud:99999/*", UrlPatternErrorKind::Url},
  };
  for (const auto& c : cases) {
    auto r = parse_remote_origin_pattern(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error_value().kind, c.kind) << c.text << ": " << r.error();
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(RemoteOriginPattern, EachCallCompilesAfreshAndCopiesShareThePattern) {
  auto first = parse_remote_origin_pattern(kHosted);
  auto second = parse_remote_origin_pattern(kHosted);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->pattern.get(), second->pattern.get());
  EXPECT_EQ(first->pattern.use_count(), 1);
  RemoteOriginPattern copy = *first;
  EXPECT_EQ(copy.pattern.get(), first->pattern.get());
  EXPECT_EQ(first->pattern.use_count(), 2);
  EXPECT_EQ(copy.text, first->text);
  EXPECT_NE(copy.text.data(), first->text.data());
}

TEST(HttpScopePattern, ConfiguredScopes) {
  auto any_https = parse_http_scope_pattern("https://**");
  auto local_dev = parse_http_scope_pattern("http://localhost:3000/**");
  ASSERT_TRUE(any_https.ok()) << any_https.error();
  ASSERT_TRUE(local_dev.ok()) << local_dev.error();
  struct Case {
    const char* url;
    bool https_any;
    bool localhost_3000;
  } cases[] = {
      {"https://kestrow.cloud/api/v1/sales?day=1", true, false},
      {"https://updates.example.org/", true, false},
      {"https://example.org:443/x", true, false},
      {"https://example.org:8443/x", false, false},
      {"http://example.org/", false, false},
      {"http://localhost:3000/", false, true},
      {"http://localhost:3000/api/items?page=2#x", false, true},
      {"http://localhost:3000", false, true},
      {"http://localhost:3001/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:3000/", false, false},
      {"ftp://localhost:3000/", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(any_https->test(c.url), c.https_any) << c.url;
    EXPECT_EQ(local_dev->test(c.url), c.localhost_3000) << c.url;
  }
}

TEST(HttpScopePattern, SharesTheCompletionRules) {
  auto r = parse_http_scope_pattern("https://api.example.com");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->port(), "");
  EXPECT_EQ(r->pathname(), "*");
  EXPECT_EQ(r->search(), "*");
  EXPECT_EQ(r->hash(), "*");
  auto relative = parse_http_scope_pattern("api.example.com/*");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error_value().kind, UrlPatternErrorKind::BaseUrlRequired);
}

}  // namespace
}  // namespace wendro::url
