// The URL scope as the program's own tables give it to "fetch": https on the default port
// to any host, and plain http to localhost port 3000 only.
#include <gtest/gtest.h>

#include "context/capability_tables.h"
#include "context/permission_catalogue.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/acl/access_control.h"
#include "wendro/plugins/http/http_plugin.h"
#include "wendro/plugins/http/url_scope.h"
#include "wendro/url/url.h"

namespace wendro::plugins::http {
namespace {

class UrlScopeTest : public testing::Test {
 protected:
  UrlScopeTest() {
    auto tables = kestrow::build_capability_tables(
        kestrow::build_permission_catalogue(), kestrow::hosted_origin_pattern_text("rms.example"));
    for (const auto& grant : tables.allowed_commands.at("plugin:http|fetch")) {
      if (grant.origin.kind == acl::OriginKind::Local) local_grants_.push_back(grant);
    }
    auto states = kestrow::build_scope_states(tables);
    app_.set_access(std::make_shared<acl::AccessControl>(
        std::move(tables), std::move(states), false, *url::parse_url("wendro://localhost")));
  }

  HttpPlugin plugin_;
  test::FakeAppHandle app_;
  std::vector<acl::CommandGrant> local_grants_;
};

// call_plugin builds a call without grants; these tests need the grants of "fetch".
class GrantedFetch : public UrlScopeTest {
 protected:
  std::optional<ipc::Answer> fetch_granted(const std::string& url,
                                           const std::vector<acl::CommandGrant>& grants,
                                           const nlohmann::json& proxy = nullptr) {
    test::PluginCall result;
    ipc::CommandCall call;
    call.command = "fetch";
    call.args =
        nlohmann::json{{"clientConfig", {{"method", "GET"}, {"url", url}, {"proxy", proxy}}}};
    call.window_label = call.webview_label = "main";
    call.grants = grants;
    call.resolver = ipc::Resolver([slot = result.slot](ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
    });
    EXPECT_TRUE(plugin_.handle(call, app_));
    return result.answer();
  }
};

struct ScopeCase {
  const char* url;
  bool admitted;
  const char* refused_as = nullptr;  // the URL in the refusal text, when it differs
};

TEST_F(GrantedFetch, AdmitsWhatTheScopeSays) {
  const ScopeCase cases[] = {
      {"https://example.com/", true},
      {"https://api.example.com/v1/items?q=1#top", true},
      {"https://example.com:443/x", true},   // the default port, named
      {"https://example.com:8443/", false},  // any other port
      {"https://127.0.0.1:48551/", false},
      {"http://localhost:3000", true},  // "/" path
      {"http://localhost:3000/api/orders?id=7#x", true},
      {"HTTP://LOCALHOST:3000/a", true, "http://localhost:3000/a"},
      {"http://localhost:3001/", false},
      {"http://localhost/", false},
      {"http://127.0.0.1:3000/", false},  // another host name
      {"http://example.com/", false},
      {"http://example.com:3000/", false},
      {"https://user:secret@example.com/", true},  // user info matches anything
      {"http://user:pw@localhost:3000/", true},
      {"http://user@localhost:3001/", false, "http://user@localhost:3001/"},
      {"https://b\xc3\xbc"
       "cher.example/",
       true},  // IDN host, tested as ASCII
      {"http://b\xc3\xbc"
       "cher.example:3000/",
       false, "http://xn--bcher-kva.example:3000/"},
      {"ftp://example.com/", false},
      {"wss://example.com/", false},
      {"file:///etc/passwd", false},
      {"data:text/plain,hi", false},
  };
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto answer = fetch_granted(c.url, local_grants_);
    ASSERT_TRUE(answer);
    if (c.admitted) {
      EXPECT_TRUE(answer->ok) << test::error_text(answer);
      continue;
    }
    const std::string shown = c.refused_as ? c.refused_as : url::parse_url(c.url)->href();
    EXPECT_EQ(test::error_text(answer), "url not allowed on the configured scope: " + shown);
  }
  // Admitted requests are records in the web view's table; refused ones left nothing.
  EXPECT_EQ(app_.resources("main")->size(), 9u);
}

TEST_F(GrantedFetch, WithoutScopedGrantsNothingIsAdmitted) {
  auto answer = fetch_granted("https://example.com/", {});
  EXPECT_EQ(test::error_text(answer),
            "url not allowed on the configured scope: https://example.com/");
}

TEST_F(GrantedFetch, TheProxyForTheRequestsSchemeMustBeInsideTheScope) {
  const std::string refused = "proxy not allowed on the configured scope: ";
  EXPECT_EQ(test::error_text(fetch_granted("https://example.com/", local_grants_,
                                           {{"all", "http://127.0.0.1:48460"}})),
            refused + "http://127.0.0.1:48460");
  EXPECT_EQ(test::error_text(fetch_granted("http://localhost:3000/", local_grants_,
                                           {{"http", {{"url", "socks5://127.0.0.1:9050"}}},
                                            {"https", "http://localhost:3000"}})),
            refused + "socks5://127.0.0.1:9050");
  // Only the proxy that would carry the request is judged.
  EXPECT_TRUE(fetch_granted("https://example.com/", local_grants_,
                            {{"http", "http://127.0.0.1:48460"}, {"all", "http://localhost:3000"}})
                  ->ok);
  EXPECT_EQ(app_.resources("main")->size(), 1u);
}

TEST_F(GrantedFetch, UrlParserTextPassesOn) {
  auto answer = fetch_granted("not a url", local_grants_);
  EXPECT_EQ(test::error_text(answer), url::parse_url("not a url").error());
}

TEST(UrlScopeEntries, DenyBeforeAllowAndConversionErrors) {
  acl::ScopeEntries<UrlScopeEntry> scope;
  for (const char* allow : {"https://**", "http://localhost:3000/**"}) {
    scope.allow.push_back(*url_scope_entry(nlohmann::json{{"url", allow}}));
  }
  scope.deny.push_back(*url_scope_entry("https://blocked.example"));  // a bare text serves too
  EXPECT_TRUE(check_url(scope, "https://open.example/").ok());
  EXPECT_EQ(check_url(scope, "https://blocked.example/any/path").error(),
            "url not allowed on the configured scope: https://blocked.example/any/path");

  // A deny entry whose match cannot be completed refuses; the same URL is admitted when no
  // entry has to judge it that way.
  const std::string exhausting = "https://open.example/" + std::string(40, 'a') + "cb";
  EXPECT_TRUE(check_url(scope, exhausting).ok());
  scope.deny.push_back(*url_scope_entry("https://open.example/:p((?:a+)+)b"));
  EXPECT_EQ(check_url(scope, exhausting).error(),
            "url not allowed on the configured scope: " + exhausting);
  EXPECT_TRUE(check_url(scope, "https://open.example/other").ok());

  auto bad = url_scope_entry(nlohmann::json{{"url", "https://(unclosed"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("`https://(unclosed` is not a valid URL pattern: ", 0), 0u)
      << bad.error();
  for (const nlohmann::json& wrong : {nlohmann::json(5), nlohmann::json{{"path", "/x"}}}) {
    auto entry = url_scope_entry(wrong);
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.error().find("is not a valid URL pattern: "), std::string::npos);
  }
}

}  // namespace
}  // namespace wendro::plugins::http
