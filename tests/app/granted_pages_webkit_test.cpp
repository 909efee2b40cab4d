// The condition that gates the page scripts, run in a real page engine: it must agree with
// the access check's own answer for every address.
#include "wendro/app/granted_pages.h"

#include <gtest/gtest.h>

#include "tests/support/web_view_harness.h"
#include "wendro/url/remote_origin_pattern.h"
#include "wendro/url/url.h"

namespace wendro::app {
namespace {

using json = nlohmann::json;

// Without a remote pattern the grant applies to local pages. The parse results are dereferenced
// unchecked, so patterns given here must be valid.
acl::CommandGrant grant(std::optional<std::string> remote, const char* window = "main") {
  acl::CommandGrant g;
  g.origin.kind = remote ? acl::OriginKind::Remote : acl::OriginKind::Local;
  if (remote) g.origin.remote = *url::parse_remote_origin_pattern(*remote);
  g.window_labels.push_back(*url::GlobPattern::compile(window));
  return g;
}

acl::AccessControl make_access(acl::CapabilityTables tables) {
  // The scope states stay empty because these tests ask only whether grants exist, not what they
  // are limited to.
  return acl::AccessControl(std::move(tables), {}, false, *url::parse_url("wendro://localhost"));
}

class GrantedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK has to be initialised before the web view is made, and a page has to be loaded so that
    // there is a context to evaluate scripts in.
    auto gtk = test::WebViewHarness::init_gtk();
    ASSERT_TRUE(gtk.ok()) << gtk.error();
    harness = std::make_unique<test::WebViewHarness>();
    ASSERT_TRUE(harness->load_html("<p>x</p>").ok());
  }
  // The condition's value for a page at `address`.
  bool in_page(const std::string& condition, const std::string& address) {
    // The condition reads a variable named location. Passing an object under that parameter name
    // hides the page's real location, so any address can be tried without navigating to it.
    // Dumping the address as JSON gives a correctly quoted string literal.
    auto r = harness->evaluate("((location) => " + condition + ")({ href: " + json(address).dump() +
                               " })");
    EXPECT_TRUE(r.ok()) << r.error();
    // Only a real boolean true counts; a failed script or a merely truthy value is taken as not
    // granted.
    return r.ok() && r->is_boolean() && r->get<bool>();
  }
  std::unique_ptr<test::WebViewHarness> harness;
};

TEST_F(GrantedPages, AgreesWithTheAccessCheck) {
  acl::CapabilityTables tables;
  // A page counts as granted when at least one command is granted to it, so the condition must
  // combine the origins of all three commands. One remote pattern appears under two of them.
  tables.allowed_commands["plugin:a|x"] = {grant(std::nullopt), grant("https://localhost:8443/*")};
  tables.allowed_commands["plugin:a|y"] = {grant("https://*.example.com/app/*"),
                                           grant("https://only.other/*", "other")};
  tables.allowed_commands["plugin:a|z"] = {grant("https://localhost:8443/*")};
  auto access = make_access(std::move(tables));
  const std::string condition = granted_page_condition(access, "main", "main");
  // The cases fix the edges of matching: the local host matches with any port but only in lower
  // case and in full, a remote pattern needs its own scheme and port, and the star in the host
  // spans several labels, as in a.b.example.com.
  struct Case {
    const char* address;
    bool granted;
  } cases[] = {
      {"wendro://localhost/index.html", true},
      {"wendro://localhost:9/offline.html", true},
      {"wendro://LOCALHOST/", false},
      {"wendro://localhost.evil/", false},
      {"https://localhost:8443/login?x#y", true},
      {"https://localhost:8444/login", false},
      {"https://localhost/login", false},
      {"http://localhost:8443/", false},
      {"https://a.example.com/app/start", true},
      {"https://a.b.example.com/app/", true},
      {"https://a.example.com/other", false},
      {"https://example.com.evil/app/", false},
      {"https://only.other/", false},  // granted to another window only
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_page(condition, c.address), c.granted) << c.address;
    // The condition in the page and the native check are both held to the same expected value, so
    // a change to one that is not made to the other fails here.
    EXPECT_EQ(access.holds_grants(access.call_origin(c.address), "main", "main"), c.granted)
        << c.address;
  }
}

TEST_F(GrantedPages, NoGrantForTheLabelsMeansNoPage) {
  acl::CapabilityTables tables;
  tables.allowed_commands["plugin:a|x"] = {grant(std::nullopt, "other")};
  auto access = make_access(std::move(tables));
  const std::string condition = granted_page_condition(access, "main", "main");
  // With no matching grant the condition is still a valid script expression, so it can be inserted
  // wherever a condition is expected.
  EXPECT_EQ(condition, "false");
  EXPECT_FALSE(in_page(condition, "wendro://localhost/index.html"));
}

}  // namespace
}  // namespace wendro::app
