/*
 * Holds the built-in permission catalogue to its expected content: manifests by key, each with
 * permissions, sets and a default set that refer to one another by id. The catalogue is built once
 * and only read, either through the fixture's lookup helpers or by walking all manifests. The
 * tests go from sizes and ids through command permissions and default sets to the file-system
 * manifest, where sets combine a group of commands with a path scope. Lists are compared in order,
 * so a reordered list fails as well.
 */
#include "context/permission_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using wendro::acl::Permission;
using wendro::acl::PermissionCatalogue;
using wendro::acl::PermissionManifest;
using Strings = std::vector<std::string>;

class PermissionCatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalogue_ = new PermissionCatalogue(kestrow::build_permission_catalogue());
  }
  static void TearDownTestSuite() { delete catalogue_; }

  // at() throws for an unknown key, so a mistyped name fails the test; operator[] would add an
  // empty manifest to the shared catalogue instead.
  static const PermissionManifest& manifest(const std::string& key) { return catalogue_->at(key); }
  static const Permission& permission(const std::string& key, const std::string& id) {
    return manifest(key).permissions.at(id);
  }

  static PermissionCatalogue* catalogue_;
};

PermissionCatalogue* PermissionCatalogueTest::catalogue_ = nullptr;

TEST_F(PermissionCatalogueTest, ManifestsInKeyOrderWithTheirSizes) {
  struct Row {
    std::string key;
    std::size_t permissions, sets, default_members;
  };
  // The rows must stay in key order, because the loop compares them with the map by position;
  // `core` sorts before `core:app`.
  const std::vector<Row> expected = {
      {"autostart", 6, 0, 3},      {"core", 0, 0, 9},
      {"core:app", 28, 0, 7},      {"core:event", 8, 0, 4},
      {"core:image", 10, 0, 5},    {"core:menu", 44, 0, 22},
      {"core:path", 16, 0, 8},     {"core:resources", 2, 0, 1},
      {"core:tray", 22, 0, 11},    {"core:webview", 36, 0, 4},
      {"core:window", 152, 0, 26}, {"fs", 136, 151, 3},
      {"http", 10, 0, 5},          {"log", 2, 0, 1},
      {"opener", 7, 0, 3},         {"shell", 10, 0, 1},
      {"updater", 8, 0, 4},
  };
  // Has to stop the test on a mismatch, as a longer catalogue would make expected[i] read past the
  // end.
  ASSERT_EQ(catalogue_->size(), expected.size());
  std::size_t permissions = 0, sets = 0, i = 0;
  for (const auto& [key, m] : *catalogue_) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(m.permissions.size(), expected[i].permissions);
    EXPECT_EQ(m.sets.size(), expected[i].sets);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->id, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), expected[i].default_members);
    EXPECT_FALSE(m.schema.has_value());
    permissions += m.permissions.size();
    sets += m.sets.size();
    ++i;
  }
  // The sum of the permission column above. The sets all come from `fs`, so their total equals its
  // 151. A permission added to a manifest changes its row and this total together.
  EXPECT_EQ(permissions, 497u);
  EXPECT_EQ(sets, 151u);
}

TEST_F(PermissionCatalogueTest, NoPermissionCarriesOptionalDetailsAndKeysMatchIds) {
  for (const auto& [key, m] : *catalogue_) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + ":" + id);
      // The id is stored twice, as map key and in the entry, and the two must agree because
      // lookups use the key.
      EXPECT_EQ(p.id, id);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.platforms.has_value());
      EXPECT_FALSE(p.version.has_value());
      EXPECT_FALSE(p.denied_scopes.has_value());
    }
    for (const auto& [id, s] : m.sets) {
      EXPECT_EQ(s.id, id);
      // For sets a missing description is an empty string, while for permissions it is an absent
      // optional.
      EXPECT_EQ(s.description, "");
    }
  }
}

TEST_F(PermissionCatalogueTest, CommandPermissionsFollowTheNamingRule) {
  struct Case {
    std::string manifest, id;
    Strings allowed, denied;
  };
  // The prefix chooses the list that is filled, and the rest of the id, with hyphens turned into
  // underscores, is the command: `deny-download-and-install` denies `download_and_install`. Some
  // `fs` permissions allow more than their id says, such as `allow-write-file`, which adds `open`
  // and `write`; its deny counterpart names `write_file` alone.
  const std::vector<Case> cases = {
      {"core:window", "allow-close", {"close"}, {}},
      {"core:window", "deny-close", {}, {"close"}},
      {"core:window", "allow-set-always-on-top", {"set_always_on_top"}, {}},
      {"core:window", "deny-set-visible-on-all-workspaces", {}, {"set_visible_on_all_workspaces"}},
      {"core:app", "allow-wendro-version", {"wendro_version"}, {}},
      {"core:menu", "allow-set-as-help-menu-for-nsapp", {"set_as_help_menu_for_nsapp"}, {}},
      {"http", "allow-fetch-read-body", {"fetch_read_body"}, {}},
      {"updater", "deny-download-and-install", {}, {"download_and_install"}},
      {"shell", "allow-stdin-write", {"stdin_write"}, {}},
      {"fs",
       "allow-read-text-file-lines",
       {"read_text_file_lines", "read_text_file_lines_next"},
       {}},
      {"fs", "deny-read-text-file-lines", {}, {"read_text_file_lines"}},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}},
      {"fs", "deny-write-file", {}, {"write_file"}},
      {"fs", "allow-read-text-file-lines-next", {"read_text_file_lines_next"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest + ":" + c.id);
    const Permission& p = permission(c.manifest, c.id);
    EXPECT_EQ(p.allowed_commands, c.allowed);
    EXPECT_EQ(p.denied_commands, c.denied);
    EXPECT_FALSE(p.allowed_scopes.has_value());
  }
}

TEST_F(PermissionCatalogueTest, CoreManifestsHoldOnlyCommandPermissions) {
  for (const auto& [key, m] : *catalogue_) {
    // The colon in the prefix leaves out `core` itself, which has no permissions and is checked
    // after the loop.
    if (!key.starts_with("core:")) continue;
    SCOPED_TRACE(key);
    std::size_t allows = 0;
    for (const auto& [id, p] : m.permissions) {
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      EXPECT_EQ((allow ? p.allowed_commands : p.denied_commands).size(), 1u);
      EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
      // Adds 1 for true and 0 for false.
      allows += allow;
    }
    // Half of the permissions must be allows: 76 of the 152 in `core:window`.
    EXPECT_EQ(allows * 2, m.permissions.size());
  }
  std::vector<std::string> resources;
  for (const auto& [id, p] : manifest("core:resources").permissions) resources.push_back(id);
  EXPECT_EQ(resources, (Strings{"allow-close", "deny-close"}));
  EXPECT_TRUE(manifest("core").permissions.empty());
  // Members of `core` are qualified with a manifest key, since they point into other manifests.
  // Positions 0 and 8 are the first and last of nine.
  EXPECT_EQ(manifest("core").default_set->members[0], "core:path:default");
  EXPECT_EQ(manifest("core").default_set->members[8], "core:tray:default");
}

TEST_F(PermissionCatalogueTest, DefaultSetsKeepTheirStoredOrder) {
  EXPECT_EQ(
      manifest("fs").default_set->members,
      (Strings{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(manifest("opener").default_set->members,
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(manifest("http").default_set->members,
            (Strings{"allow-fetch", "allow-fetch-cancel", "allow-fetch-send",
                     "allow-fetch-read-body", "allow-fetch-cancel-body"}));
  const Strings& window = manifest("core:window").default_set->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  // Every default member names a permission or set of its manifest (core's are qualified).
  for (const auto& [key, m] : *catalogue_) {
    for (const std::string& member : m.default_set->members) {
      SCOPED_TRACE(key + " -> " + member);
      if (key == "core") {
        // Cuts at the last colon, so `core:path:default` gives `core:path`; the first colon would
        // leave just `core`. Only the manifest is looked up, as the loop in the size test already
        // requires a default set in each.
        EXPECT_TRUE(catalogue_->contains(member.substr(0, member.rfind(':'))));
      } else {
        EXPECT_TRUE(m.permissions.contains(member) || m.sets.contains(member));
      }
    }
  }
}

TEST_F(PermissionCatalogueTest, FileSystemPermissionKinds) {
  std::size_t command = 0, grouped = 0, scoped = 0;
  for (const auto& [id, p] : manifest("fs").permissions) {
    // Sorts by content first and by id prefix second. A permission with paths must be a `scope-`
    // one without commands; whatever has neither paths nor a command prefix counts as grouped.
    if (p.allowed_scopes) {
      ++scoped;
      EXPECT_TRUE(id.starts_with("scope-")) << id;
      EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty()) << id;
    } else if (id.starts_with("allow-") || id.starts_with("deny-")) {
      ++command;
    } else {
      ++grouped;
    }
  }
  // "deny-webview-data-*" are grouped permissions that look like command ones.
  EXPECT_EQ(command, 52u);
  EXPECT_EQ(grouped, 9u);
  EXPECT_EQ(scoped, 75u);
  // Plain `scope` brings neither commands nor paths, so the loop above counts it as grouped.
  EXPECT_TRUE(permission("fs", "scope").allowed_commands.empty());
  EXPECT_FALSE(permission("fs", "scope").allowed_scopes.has_value());
  EXPECT_TRUE(permission("fs", "deny-webview-data-linux").denied_commands.empty());
  EXPECT_EQ(permission("fs", "create-app-specific-dirs").allowed_commands,
            (Strings{"mkdir", "scope-app-index"}));
  EXPECT_EQ(permission("fs", "read-meta").allowed_commands,
            (Strings{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  EXPECT_EQ(permission("fs", "read-all").allowed_commands.size(), 14u);
}

std::vector<std::string> paths(const Permission& p) {
  std::vector<std::string> out;
  // value() throws when the permission has no scopes, so a wrong id ends the test instead of
  // giving an empty list.
  for (const auto& entry : p.allowed_scopes.value()) {
    EXPECT_EQ(entry.size(), 1u);
    out.push_back(entry.at("path").get<std::string>());
  }
  return out;
}

TEST_F(PermissionCatalogueTest, FileSystemScopePermissions) {
  EXPECT_EQ(paths(permission("fs", "scope-app-index")),
            (Strings{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  const Strings app = paths(permission("fs", "scope-app"));
  ASSERT_EQ(app.size(), 10u);
  // Four entries suffice to show the order: each directory is followed at once by its own pattern.
  EXPECT_EQ(Strings(app.begin(), app.begin() + 4),
            (Strings{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*"}));
  EXPECT_EQ(app.back(), "$APPLOG/*");
  const Strings recursive = paths(permission("fs", "scope-app-recursive"));
  ASSERT_EQ(recursive.size(), 10u);
  EXPECT_EQ(recursive[9], "$APPLOG/**");
  EXPECT_EQ(paths(permission("fs", "scope-appdata-recursive")),
            (Strings{"$APPDATA", "$APPDATA/**"}));
  EXPECT_EQ(paths(permission("fs", "scope-applocaldata")),
            (Strings{"$APPLOCALDATA", "$APPLOCALDATA/*"}));
  EXPECT_EQ(paths(permission("fs", "scope-desktop-index")), (Strings{"$DESKTOP"}));
  EXPECT_EQ(paths(permission("fs", "scope-template-recursive")),
            (Strings{"$TEMPLATE", "$TEMPLATE/**"}));
}

TEST_F(PermissionCatalogueTest, FileSystemSets) {
  const auto& sets = manifest("fs").sets;
  struct Case {
    std::string id;
    Strings members;
  };
  // In the allow sets, read, write and meta in the id select `read-all`, `write-all` and
  // `read-meta`. The scope follows the directory name: recursive sets take the recursive scope,
  // `allow-app-meta` takes the index one, and the plain read and write sets take the scope without
  // a suffix. `deny-default` joins two deny permissions instead.
  const std::vector<Case> cases = {
      {"allow-appdata-read-recursive", {"read-all", "scope-appdata-recursive"}},
      {"allow-appdata-write-recursive", {"write-all", "scope-appdata-recursive"}},
      {"allow-appdata-meta-recursive", {"read-meta", "scope-appdata-recursive"}},
      {"allow-desktop-write-recursive", {"write-all", "scope-desktop-recursive"}},
      {"allow-desktop-meta-recursive", {"read-meta", "scope-desktop-recursive"}},
      {"allow-app-meta", {"read-meta", "scope-app-index"}},
      {"allow-video-read", {"read-all", "scope-video"}},
      {"allow-exe-write", {"write-all", "scope-exe"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sets.at(c.id).members, c.members) << c.id;
  // Every member of every set names a permission of the manifest; some groups are in none.
  std::set<std::string> used;
  for (const auto& [id, s] : sets) {
    for (const std::string& member : s.members) {
      // Looks only among permissions, so a set that listed another set would fail here; sets are
      // one level deep.
      EXPECT_TRUE(manifest("fs").permissions.contains(member)) << id << " -> " << member;
      used.insert(member);
    }
  }
  for (const char* unused : {"read-dirs", "read-files", "write-files"}) {
    EXPECT_FALSE(used.contains(unused)) << unused;
  }
}

TEST_F(PermissionCatalogueTest, OpenerDefaultUrls) {
  const Permission& urls = permission("opener", "allow-default-urls");
  // Despite its prefix this permission allows no command. It only supplies addresses, and the
  // command itself comes from `allow-open-url` in the same default set.
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allowed_scopes.has_value());
  const std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls.allowed_scopes, expected);
  // Nested braces can become an array or an object in nlohmann::json. If both sides had turned
  // into arrays the comparison above would still hold, so the type is checked separately.
  EXPECT_TRUE(urls.allowed_scopes->front().is_object());
}

}  // namespace
