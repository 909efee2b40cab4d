// The proxies a page may name for "fetch", against the program's own URL scope (https on
// the default port to any host, plain http to localhost port 3000) and a scope that admits
// one socks proxy.
#include "wendro/plugins/http/proxy_rule.h"

#include <gtest/gtest.h>

namespace wendro::plugins::http {
namespace {

acl::ScopeEntries<UrlScopeEntry> scope_of(std::initializer_list<const char*> allow) {
  acl::ScopeEntries<UrlScopeEntry> scope;
  for (const char* text : allow) scope.allow.push_back(*url_scope_entry(nlohmann::json(text)));
  return scope;
}

TEST(PageProxy, AdmittedOnlyAsAPlaceTheScopeAdmits) {
  const auto program = scope_of({"https://**", "http://localhost:3000/**"});
  const auto socks = scope_of({"socks5h://proxy.example:1080"});
  enum Outcome { Used, OutsideScope, Unusable };
  struct Case {
    const char* proxy;
    const acl::ScopeEntries<UrlScopeEntry>* scope;
    Outcome outcome;
    const char* used_as = "";
  };
  const Case cases[] = {
      {"http://localhost:3000", &program, Used, "http://localhost:3000"},
      {"http://localhost:3000/", &program, Used, "http://localhost:3000"},
      {"HTTP://LocalHost:3000", &program, Used, "http://localhost:3000"},
      // The scheme's default port is written out: libcurl would otherwise use 1080.
      {"https://proxy.example", &program, Used, "https://proxy.example:443"},
      {"https://proxy.example:443", &program, Used, "https://proxy.example:443"},
      {"https://us%40er:p%3Ass@proxy.example", &program, Used,
       "https://us%40er:p%3Ass@proxy.example:443"},
      {"socks5h://proxy.example:1080", &socks, Used, "socks5h://proxy.example:1080"},
      // Places the page could not reach itself.
      {"http://127.0.0.1:48460", &program, OutsideScope},
      {"http://localhost:3001", &program, OutsideScope},
      {"http://localhost", &program, OutsideScope},  // port 80
      {"https://proxy.example:8443", &program, OutsideScope},
      {"socks5://127.0.0.1:1080", &program, OutsideScope},
      {"socks5h://localhost:3000", &program, OutsideScope},
      {"socks5h://proxy.example:1081", &socks, OutsideScope},
      {"socks4://proxy.example:1080", &socks, OutsideScope},
      // Forms that are not used at all.
      {"socks5h://localhost/tmp/proxy.sock", &program, Unusable},  // a Unix socket
      {"socks5h://localhost", &program, Unusable},                 // no port
      {"unix:///tmp/proxy.sock", &program, Unusable},
      {"ftp://localhost:3000", &program, Unusable},
      {"http://localhost:3000/path", &program, Unusable},
      {"http://localhost:3000/?", &program, Unusable},
      {"http://localhost:3000#x", &program, Unusable},
      {"http://localhost:3000\\@127.0.0.1:48460", &program, Unusable},  // read two ways
      {"http://localhost:0", &program, Unusable},
      {"localhost:3000", &program, Unusable},  // no scheme: read as the scheme "localhost"
      {"socks5://:1080", &program, Unusable},
      {"not a url", &program, Unusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    net::Proxy named;
    named.url = c.proxy;
    named.no_proxy = "example.org";
    auto admitted = admit_page_proxy(named, *c.scope);
    switch (c.outcome) {
      case Used:
        ASSERT_TRUE(admitted.ok()) << admitted.error();
        EXPECT_EQ(admitted->url, c.used_as);
        EXPECT_EQ(admitted->no_proxy, "example.org");
        break;
      case OutsideScope:
        ASSERT_FALSE(admitted.ok());
        EXPECT_EQ(admitted.error(),
                  std::string("proxy not allowed on the configured scope: ") + c.proxy);
        break;
      case Unusable:
        ASSERT_FALSE(admitted.ok());
        EXPECT_EQ(admitted.error().rfind(std::string("unusable proxy ") + c.proxy + ": ", 0), 0u)
            << admitted.error();
        break;
    }
  }
}

TEST(PageProxy, DenyEntriesOfTheScopeApply) {
  auto scope = scope_of({"https://**"});
  scope.deny.push_back(*url_scope_entry(nlohmann::json("https://blocked.example")));
  net::Proxy named;
  named.url = "https://blocked.example";
  EXPECT_FALSE(admit_page_proxy(named, scope).ok());
  named.url = "https://open.example";
  EXPECT_TRUE(admit_page_proxy(named, scope).ok());
}

}  // namespace
}  // namespace wendro::plugins::http
