/*
 * Fixes the exact content of the tables that build_capability_tables derives from the permission
 * catalogue and the hosted origin pattern: the allowed plug-in commands, the grants under each of
 * them and the scope values those grants point to by id. The fixture builds the tables once, so
 * its tests only read them. The remaining tests cover the pattern text and show that defective
 * input ends in an exception instead of partial tables.
 */
#include "context/capability_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/permission_catalogue.h"

namespace {

using wendro::acl::CapabilityTables;
using wendro::acl::CommandGrant;
using wendro::acl::OriginKind;
using Ids = std::vector<std::optional<std::uint64_t>>;

constexpr char kHostedPattern[] = "https://kestrow.cloud/*";

class CapabilityTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new CapabilityTables(
        kestrow::build_capability_tables(kestrow::build_permission_catalogue(), kHostedPattern));
  }
  static void TearDownTestSuite() { delete tables_; }

  // The scope id of each grant pair of `key`, in order.
  static Ids pair_scopes(const std::string& key) {
    const auto& grants = tables_->allowed_commands.at(key);
    Ids ids;
    // Steps by two because grants alternate between local and remote with the same scope id in
    // both; GrantsComeInLocalRemotePairs checks that layout. One id per pair is therefore enough.
    for (std::size_t i = 0; i < grants.size(); i += 2) ids.push_back(grants[i].scope_id);
    return ids;
  }

  static CapabilityTables* tables_;
};

CapabilityTables* CapabilityTablesTest::tables_ = nullptr;

TEST(HostedOriginPatternText, IsTheHostUnderHttpsWithAnyPath) {
  EXPECT_EQ(kestrow::hosted_origin_pattern_text("kestrow.cloud"), kHostedPattern);
  EXPECT_EQ(std::string(kHostedPattern).size(), 23u);
}

TEST_F(CapabilityTablesTest, CommandsPerPlugin) {
  std::map<std::string, std::size_t> per_plugin;
  for (const auto& [key, grants] : tables_->allowed_commands) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // Cuts out the name between the 7-character prefix and the bar. In `plugin:fs|open` the bar is
    // at position 9, so 9 - 7 = 2 characters from position 7 give `fs`.
    ++per_plugin[key.substr(7, key.find('|') - 7)];
  }
  const std::map<std::string, std::size_t> expected = {
      {"app", 7},   {"autostart", 3}, {"event", 4},   {"fs", 27},    {"http", 5},
      {"image", 5}, {"menu", 22},     {"opener", 2},  {"path", 8},   {"resources", 1},
      {"tray", 11}, {"updater", 4},   {"webview", 4}, {"window", 34}};
  EXPECT_EQ(per_plugin, expected);
  EXPECT_EQ(tables_->allowed_commands.size(), 137u);
  // With no denied entries, the names below are kept out solely by having no grant.
  EXPECT_TRUE(tables_->denied_commands.empty());
  for (const char* absent : {"plugin:shell|open", "plugin:log|log", "plugin:opener|open_path",
                             "plugin:app|app_hide", "plugin:window|set_resizable"}) {
    EXPECT_FALSE(tables_->allowed_commands.contains(absent)) << absent;
  }
}

TEST_F(CapabilityTablesTest, GrantsComeInLocalRemotePairs) {
  std::map<std::size_t, std::size_t> commands_by_pairs;
  // Holds addresses, so two grants count as one here only if they point to the same compiled
  // object, not merely to equal patterns.
  std::set<const void*> compiled_patterns;
  std::size_t remote = 0;
  for (const auto& [key, grants] : tables_->allowed_commands) {
    SCOPED_TRACE(key);
    ASSERT_FALSE(grants.empty());
    // Needed before the loop, which tells local from remote by the parity of the index.
    ASSERT_EQ(grants.size() % 2, 0u);
    ++commands_by_pairs[grants.size() / 2];
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const CommandGrant& g = grants[i];
      const bool is_remote = i % 2 == 1;
      EXPECT_EQ(g.origin.kind, is_remote ? OriginKind::Remote : OriginKind::Local);
      EXPECT_EQ(g.origin.remote.has_value(), is_remote);
      ASSERT_EQ(g.window_labels.size(), 1u);
      EXPECT_EQ(g.window_labels[0].text(), "main");
      // Grants are tied to the window label alone; no webview label is listed.
      EXPECT_TRUE(g.webview_labels.empty());
      if (is_remote) {
        ++remote;
        // `i` is odd here, so i - 1 exists and is the local partner.
        EXPECT_EQ(g.scope_id, grants[i - 1].scope_id);
        EXPECT_EQ(g.origin.remote->text, kHostedPattern);
        ASSERT_NE(g.origin.remote->pattern, nullptr);
        compiled_patterns.insert(g.origin.remote->pattern.get());
      }
    }
  }
  // Follows from the distribution checked below: 102 * 1 + 29 * 2 + 4 * 3 + 2 * 4 = 180 pairs,
  // each with one remote grant. The command counts 102 + 29 + 4 + 2 give the 137 keys.
  EXPECT_EQ(remote, 180u);
  // The hosted origin is compiled once at start; every remote grant shares that pattern.
  EXPECT_EQ(compiled_patterns.size(), 1u);
  EXPECT_EQ(commands_by_pairs,
            (std::map<std::size_t, std::size_t>{{1, 102}, {2, 29}, {3, 4}, {4, 2}}));
}

TEST_F(CapabilityTablesTest, CommandsWithSeveralPairsOrScopes) {
  const std::optional<std::uint64_t> none;
  struct Case {
    std::vector<std::string> keys;
    Ids scopes;
  };
  // Each row groups keys that share one sequence of scope ids, so its length is the number of
  // pairs and its order matters: `{none, 1}` is a pair without a scope followed by one with scope
  // 1. The rows with several pairs name every such command, 2 with four pairs, 4 with three and 29
  // with two; the single-pair rows are a selection.
  const std::vector<Case> cases = {
      {{"plugin:fs|exists", "plugin:fs|read_dir"}, {none, none, none, none}},
      {{"plugin:fs|fstat", "plugin:fs|lstat", "plugin:fs|mkdir", "plugin:fs|stat"},
       {none, none, none}},
      {{"plugin:fs|copy_file", "plugin:fs|create", "plugin:fs|ftruncate", "plugin:fs|read_file",
        "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines",
        "plugin:fs|read_text_file_lines_next", "plugin:fs|remove", "plugin:fs|rename",
        "plugin:fs|size", "plugin:fs|truncate", "plugin:fs|write", "plugin:fs|write_file",
        "plugin:fs|write_text_file"},
       {none, none}},
      {{"plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
        "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize",
        "plugin:path|resolve", "plugin:path|resolve_directory"},
       {none, none}},
      {{"plugin:window|inner_size", "plugin:window|is_fullscreen", "plugin:window|is_maximized",
        "plugin:window|scale_factor"},
       {none, none}},
      {{"plugin:http|fetch"}, {2}},
      {{"plugin:http|fetch_cancel"}, {3}},
      {{"plugin:http|fetch_cancel_body"}, {6}},
      {{"plugin:http|fetch_read_body"}, {5, 8}},
      {{"plugin:http|fetch_send"}, {4, 7}},
      {{"plugin:opener|open_url"}, {none, 1}},
      {{"plugin:fs|open", "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
        "plugin:window|close", "plugin:opener|reveal_item_in_dir", "plugin:updater|install"},
       {none}},
  };
  for (const Case& c : cases) {
    for (const std::string& key : c.keys) EXPECT_EQ(pair_scopes(key), c.scopes) << key;
  }
}

std::vector<nlohmann::json> entries(const char* member, std::vector<std::string> texts) {
  std::vector<nlohmann::json> out;
  // The inner braces hold a string key and a value, which nlohmann::json reads as an object with
  // one member: `url` and `tel:*` become {"url": "tel:*"}.
  for (auto& t : texts) out.push_back(nlohmann::json{{member, t}});
  return out;
}

TEST_F(CapabilityTablesTest, ScopeValues) {
  ASSERT_EQ(tables_->command_scopes.size(), 8u);
  const auto http = entries("url", {"https://**", "http://localhost:3000/**"});
  std::uint64_t id = 1;
  for (const auto& [key, values] : tables_->command_scopes) {
    // Ids must run from 1 to 8 without a gap. Scope 1 belongs to the opener's open_url, and 2 to 8
    // to the http commands, which all carry the same two URLs.
    EXPECT_EQ(key, id++);
    EXPECT_EQ(values.allow, key == 1 ? entries("url", {"https://**", "http://**"}) : http) << key;
    EXPECT_TRUE(values.deny.empty());
  }
  ASSERT_EQ(tables_->global_scopes.size(), 2u);
  const auto& fs = tables_->global_scopes.at("fs");
  // Repeats are expected, as equal entries are not merged: the app data pair stands here three
  // times and the desktop pair twice.
  EXPECT_EQ(fs.allow,
            entries("path", {"$APPDATA", "$APPDATA/**", "$APPDATA", "$APPDATA/**", "$APPDATA",
                             "$APPDATA/**", "$DESKTOP", "$DESKTOP/**", "$DESKTOP", "$DESKTOP/**"}));
  EXPECT_TRUE(fs.deny.empty());
  const auto& opener = tables_->global_scopes.at("opener");
  EXPECT_EQ(opener.allow, entries("url", {"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

// The stores take over the ids of the command scopes but not their values: each starts with size
// 0, as does the one global store.
TEST_F(CapabilityTablesTest, ScopeStatesHaveOneEmptyStorePerScope) {
  const wendro::acl::ScopeStates states = kestrow::build_scope_states(*tables_);
  std::vector<std::uint64_t> ids;
  for (const auto& [id, store] : states.command_scopes) {
    ids.push_back(id);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), 0u);
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_NE(states.global, nullptr);
  EXPECT_EQ(states.global->size(), 0u);
}

TEST(CapabilityTablesBuild, DefectiveBuiltInDataIsFatal) {
  const auto catalogue = kestrow::build_permission_catalogue();
  struct Case {
    const wendro::acl::PermissionCatalogue* catalogue;
    std::string pattern;
    // Only a part is compared, since further text may surround it in the exception.
    std::string message_part;
  };
  const wendro::acl::PermissionCatalogue empty;
  const std::vector<Case> cases = {
      {&catalogue, "https://kestrow.cloud:99999/*", "an error result was taken as a value: "},
      {&empty, kHostedPattern, "unknown permission manifest `core`"},
  };
  for (const Case& c : cases) {
    try {
      (void)kestrow::build_capability_tables(*c.catalogue, c.pattern);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving the
      // loop, so the other case still runs.
      ADD_FAILURE() << "no failure for " << c.pattern;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
