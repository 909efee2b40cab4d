/*
 * Runs the access control against the built-in capability tables, with one hosted origin pattern
 * and the built-in page address as base. The fixture's tests share one instance and follow the
 * path of a page call: call_origin classes the address as local or remote, then holds_grants,
 * check and admitted_grants match that origin with a window and a command. The last two tests do
 * without the shared instance: one feeds flags straight to access_refusal, the other builds its
 * own tables with a denied entry.
 */
#include "wendro/acl/access_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/capability_tables.h"
#include "context/permission_catalogue.h"

namespace {

using wendro::acl::AccessControl;
using wendro::acl::CallOrigin;
using wendro::acl::OriginKind;

std::unique_ptr<AccessControl> make_access_control() {
  auto tables = kestrow::build_capability_tables(kestrow::build_permission_catalogue(),
                                                 "https://kestrow.cloud/*");
  // Has to come before the return statement, which moves `tables` away.
  auto states = kestrow::build_scope_states(tables);
  auto base = wendro::url::parse_url("wendro://localhost");
  // EXPECT, not ASSERT: a failing ASSERT returns without a value, which compiles only in a void
  // function.
  EXPECT_TRUE(base.ok());
  return std::make_unique<AccessControl>(std::move(tables), std::move(states), false,
                                         std::move(base).value());
}

class AccessControlTest : public ::testing::Test {
 protected:
  // Built once for the suite and held as a raw pointer until TearDownTestSuite deletes it. What
  // the instance remembers from one test is therefore still there in the next.
  static void SetUpTestSuite() { access_ = make_access_control().release(); }
  static void TearDownTestSuite() { delete access_; }
  static AccessControl* access_;
};

AccessControl* AccessControlTest::access_ = nullptr;

// Only the built-in pages and the hosted origin, in window main, hold the bridge.
TEST_F(AccessControlTest, HoldsGrants) {
  struct Case {
    std::string url;
    std::string window;
    bool holds;
  };
  // Address and window must both match. A bare origin without a path still fits the hosted
  // pattern, while another port, plain http or a longer host name that merely begins with the
  // hosted one does not. Text that is no URL holds nothing and raises no error.
  const std::vector<Case> cases = {
      {"wendro://localhost/index.html", "main", true},
      {"https://kestrow.cloud/login", "main", true},
      {"https://kestrow.cloud", "main", true},  // an Origin header
      {"https://kestrow.cloud/login", "other", false},
      {"wendro://localhost/index.html", "other", false},
      {"https://kestrow.cloud:8443/", "main", false},
      {"http://kestrow.cloud/", "main", false},
      {"https://evil.example/", "main", false},
      {"https://kestrow.cloud.evil.example/", "main", false},
      {"", "main", false},
      {"not a url", "main", false},
  };
  for (const Case& c : cases) {
    // Asked twice: the answer kept for the last address must be the same.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(access_->holds_grants(access_->call_origin(c.url), c.window, c.window), c.holds)
          << c.url << " in " << c.window;
  }
  // The tables hold many grants for `main`, yet each origin is listed once. The order is left
  // open: two entries of different kinds are one local and one remote, and the loop then checks
  // the pattern text of the remote one.
  const auto origins = access_->granted_origins("main", "main");
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_NE(origins[0].kind, origins[1].kind);
  for (const auto& o : origins) {
    if (o.kind == OriginKind::Remote) {
      EXPECT_EQ(o.remote->text, "https://kestrow.cloud/*");
    }
  }
  EXPECT_TRUE(access_->granted_origins("other", "other").empty());
}

TEST_F(AccessControlTest, CallOrigin) {
  struct Case {
    std::string url;
    OriginKind kind;
  };
  // Scheme and host must both equal those of the base for Local, so localhost under http or https
  // is Remote. An address that cannot be parsed is no error either: it counts as Remote, and so
  // can never pass for a built-in page.
  const std::vector<Case> cases = {
      {"wendro://localhost/index.html", OriginKind::Local},
      {"wendro://localhost", OriginKind::Local},
      {"wendro://localhost:1234/offline.html", OriginKind::Local},  // port not compared
      {"WENDRO://localhost/", OriginKind::Local},                   // the scheme is lower-cased
      {"WENDRO://LOCALHOST/", OriginKind::Remote},                  // an opaque host keeps its case
      {"http://localhost/", OriginKind::Remote},
      {"https://localhost/", OriginKind::Remote},
      {"wendro://localhost.example/", OriginKind::Remote},
      {"wendro://user@localhost2/", OriginKind::Remote},
      {"https://kestrow.cloud/login", OriginKind::Remote},
      {"not a url", OriginKind::Remote},
      {"", OriginKind::Remote},
  };
  for (const Case& c : cases) {
    const CallOrigin origin = access_->call_origin(c.url);
    EXPECT_EQ(origin.kind, c.kind) << c.url;
    // The origin keeps the address exactly as given, even where the comparison lower-cased the
    // scheme or parsing failed.
    EXPECT_EQ(origin.url, c.url);
  }
}

// One page call through the check: who calls what, from where, and what must follow.
struct CheckCase {
  std::string name;
  std::string command;
  std::string url;
  // Passed to the check for both label arguments.
  std::string window = "main";
  std::optional<std::string> refusal;  // set: refused with this text
  std::size_t grants = 0;              // admitted grants (0: goes on without grants)
  // The scope id of each admitted grant, in table order; an empty optional marks a grant that
  // carries no scope.
  std::vector<std::optional<std::uint64_t>> scope_ids = {};
};

TEST_F(AccessControlTest, CheckMatrix) {
  const std::string local = "wendro://localhost/index.html";
  const std::string hosted = "https://kestrow.cloud/login";
  const std::string other = "https://elsewhere.example/";
  const std::optional<std::uint64_t> none;
  auto refused = [](const std::string& command) {
    return "Command " + command + " not allowed by ACL";
  };
  // The tables store grants in local and remote pairs, and only the half that fits the caller is
  // admitted: `plugin:fs|exists` has four pairs, eight grants in all, so one page gets 4. The
  // prefix `plugin:` is matched by case. `Plugin:window|close` therefore counts as an own command
  // and goes on without grants, whereas `plugin:window|Close` is taken as a plug-in command, finds
  // no entry and is refused.
  const std::vector<CheckCase> cases = {
      {"local page, granted", "plugin:window|start_dragging", local, "main", {}, 1, {none}},
      {"hosted page, granted", "plugin:window|start_dragging", hosted, "main", {}, 1, {none}},
      {"hosted page with query, fragment and :443",
       "plugin:window|close",
       "https://kestrow.cloud:443/a/b?x=1#top",
       "main",
       {},
       1,
       {none}},
      {"other origin refused", "plugin:window|close", other, "main",
       refused("plugin:window|close")},
      {"hosted host over http", "plugin:window|close", "http://kestrow.cloud/", "main",
       refused("plugin:window|close")},
      {"subdomain of hosted host", "plugin:window|close", "https://app.kestrow.cloud/", "main",
       refused("plugin:window|close")},
      {"hosted host with another port", "plugin:window|close", "https://kestrow.cloud:8443/",
       "main", refused("plugin:window|close")},
      {"own command from other origin", "has_printer", other, "main", {}, 0},
      {"own command from any window", "set_kiosk_mode", other, "settings", {}, 0},
      {"shell open refused everywhere", "plugin:shell|open", local, "main",
       refused("plugin:shell|open")},
      {"log refused", "plugin:log|log", hosted, "main", refused("plugin:log|log")},
      {"channel fetch exempt", "plugin:__WENDRO_CHANNEL__|fetch", other, "main", {}, 0},
      {"channel fetch exempt in any window", "plugin:__WENDRO_CHANNEL__|fetch", local, "x", {}, 0},
      {"plugin name without command", "plugin:fs", local, "main", refused("plugin:fs")},
      {"capital P is not a plug-in name", "Plugin:window|close", other, "main", {}, 0},
      {"command names are case-sensitive", "plugin:window|Close", local, "main",
       refused("plugin:window|Close")},
      {"local page with explicit port",
       "plugin:window|close",
       "wendro://localhost:1234/",
       "main",
       {},
       1,
       {none}},
      {"built-in host in capitals", "plugin:window|close", "WENDRO://LOCALHOST/", "main",
       refused("plugin:window|close")},
      {"http localhost is remote", "plugin:window|close", "http://localhost/", "main",
       refused("plugin:window|close")},
      {"window other than main", "plugin:window|close", local, "settings",
       refused("plugin:window|close")},
      {"window label prefix of main", "plugin:window|close", local, "mainx",
       refused("plugin:window|close")},
      {"opener open_url carries scope 1",
       "plugin:opener|open_url",
       local,
       "main",
       {},
       2,
       {none, 1}},
      {"fs exists from all four references",
       "plugin:fs|exists",
       hosted,
       "main",
       {},
       4,
       {none, none, none, none}},
      {"name that no fs command answers",
       "plugin:fs|scope-app-index",
       local,
       "main",
       {},
       1,
       {none}},
      {"http fetch_send pairs", "plugin:http|fetch_send", hosted, "main", {}, 2, {4, 7}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CallOrigin origin = access_->call_origin(c.url);
    // Three outcomes are possible: an error with the refusal text, success without grants for
    // commands that need none, and success with the list of admitted grants.
    auto result = access_->check(c.command, c.window, c.window, origin);
    if (c.refusal) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.refusal);
      // admitted_grants has to agree with check: for a refused call it gives an absent value, not
      // an empty list.
      EXPECT_FALSE(access_->admitted_grants(c.command, c.window, c.window, origin).has_value());
      continue;
    }
    // Must stop here on failure, because taking the value of an error result throws.
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& grants = result.value();
    if (c.grants == 0) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), c.grants);
    std::vector<std::optional<std::uint64_t>> ids;
    for (const auto& g : *grants) {
      // A hosted page must not be handed the local half of a pair, nor a local page the remote
      // half.
      EXPECT_EQ(g.origin.kind, origin.kind);
      ids.push_back(g.scope_id);
    }
    EXPECT_EQ(ids, c.scope_ids);
  }
}

// Tests the rule by itself, with the table lookup replaced by flags. A command with grants passes.
// Without grants, a `plugin:` name is refused unless it is exactly the channel fetch, so one extra
// letter (`fetchx`) is enough for a refusal; an own command is refused only when own_manifest is
// true.
TEST(AccessRefusal, SubjectCommandsWithoutGrants) {
  struct Case {
    std::string command;
    bool has_grants, own_manifest;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"plugin:fs|exists", true, false, std::nullopt},
      {"plugin:fs|exists", false, false, "Command plugin:fs|exists not allowed by ACL"},
      {"has_printer", false, false, std::nullopt},
      {"has_printer", false, true, "Command has_printer not allowed by ACL"},
      {"has_printer", true, true, std::nullopt},
      {"plugin:__WENDRO_CHANNEL__|fetch", false, true, std::nullopt},
      {"plugin:__WENDRO_CHANNEL__|fetchx", false, false,
       "Command plugin:__WENDRO_CHANNEL__|fetchx not allowed by ACL"},
      {"plugin:", false, false, "Command plugin: not allowed by ACL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wendro::acl::access_refusal(c.command, c.has_grants, c.own_manifest), c.refusal)
        << c.command;
  }
}

TEST(AccessControlDenied, DeniedEntryRefusesEveryCaller) {
  auto tables = kestrow::build_capability_tables(kestrow::build_permission_catalogue(),
                                                 "https://kestrow.cloud/*");
  // The entry is empty, yet the presence of the key alone refuses the command, although
  // allowed_commands still lists it for this same page and window. Denial thus wins over a grant.
  tables.denied_commands["plugin:window|close"] = {};
  auto base = wendro::url::parse_url("wendro://localhost");
  ASSERT_TRUE(base.ok());
  AccessControl access(std::move(tables), {}, false, std::move(base).value());
  const CallOrigin local = access.call_origin("wendro://localhost/");
  EXPECT_EQ(access.check("plugin:window|close", "main", "main", local).error(),
            "Command plugin:window|close not allowed by ACL");
  // A neighbouring command still passes, so a denied entry works per command and not for the whole
  // plug-in.
  EXPECT_TRUE(access.check("plugin:window|title", "main", "main", local).ok());
}

}  // namespace
