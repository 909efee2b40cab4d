/*
 * Turns scope entries into a PathScope and checks which paths a PathGuard built on it admits.
 * convert_fs_scope_entry splits an entry into a literal base and a glob tail, PathScope::build
 * combines the entries with dropped paths, and PathGuard::target resolves a requested path before
 * judging it. The fixture's table_entries and guard run these steps in that order against a
 * directory tree on disk, so links and ".." take part in the verdict.
 */
#include "wendro/plugins/fs/path_scope.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fs/fs_fixture.h"
#include "wendro/plugins/fs/path_guard.h"

namespace wendro::plugins::fs {
namespace {

using nlohmann::json;

class PathScopeTest : public ::testing::Test {
 protected:
  // The entries of the tables' global scope "fs", converted with the tree's directories.
  acl::ScopeEntries<FsScopeEntry> table_entries(const std::string& desktop_dir) {
    const json values[] = {
        "$APPDATA", {{"path", "$APPDATA/**"}}, {{"path", "$DESKTOP"}}, {{"path", "$DESKTOP/**"}}};
    acl::ScopeEntries<FsScopeEntry> entries;
    for (const json& v : values) {
      auto e = convert_fs_scope_entry(v, [&](std::string_view name) -> std::optional<std::string> {
        if (name == "$APPDATA") return tree_.app();
        if (name == "$DESKTOP") return desktop_dir;
        return std::nullopt;
      });
      EXPECT_TRUE(e.ok()) << v.dump();
      // EXPECT_TRUE lets the loop go on after a failure, so the entry is tested again before it is
      // dereferenced. An empty desktop_dir is no failure: its two entries are still pushed, with
      // an empty base.
      if (e) entries.allow.push_back(*e);
    }
    return entries;
  }

  // The returned guard reads tree_ through the captured this, so it must not outlive the fixture.
  PathGuard guard(acl::ScopeEntries<FsScopeEntry> entries,
                  std::vector<event::DroppedPath> dropped = {}) {
    auto scope = PathScope::build(entries, dropped);
    EXPECT_TRUE(scope.ok());
    return PathGuard(
        std::move(scope).value(),
        [this](std::int64_t n) -> Result<std::string> {
          if (n == 14) return tree_.app();
          return make_error("unknown base directory " + std::to_string(n));
        },
        "/");
  }

  test::FsTree tree_;
};

TEST_F(PathScopeTest, ConvertsEntries) {
  // The two empty answers differ: an empty string means a known variable without a value, which
  // empties the whole entry, while nullopt means no such variable, so "$UNKNOWN/x" stays as
  // literal text.
  auto vars = [](std::string_view name) -> std::optional<std::string> {
    if (name == "$APPDATA") return std::string("/d/app/");
    if (name == "$DESKTOP") return std::string();  // not determinable here
    return std::nullopt;
  };
  struct Case {
    json value;
    FsScopeEntry entry;
  };
  const Case cases[] = {
      {"$APPDATA", {"/d/app", ""}},
      {{{"path", "$APPDATA/**"}, {"other", 1}}, {"/d/app", "**"}},
      {"$APPDATA/../../etc/*.conf", {"/d/app/etc", "*.conf"}},  // ".." after the first dropped
      {"$APPDATA/x/./y//", {"/d/app/x/y", ""}},
      {"$DESKTOP/**", {"", ""}},  // dropped, no error
      {"/srv/a/*/b", {"/srv/a", "*/b"}},
      {"$UNKNOWN/x", {"$UNKNOWN/x", ""}},  // no variable: literal text
  };
  for (const Case& c : cases) {
    auto entry = convert_fs_scope_entry(c.value, vars);
    ASSERT_TRUE(entry.ok()) << c.value.dump() << entry.error();
    EXPECT_EQ(entry->base, c.entry.base) << c.value.dump();
    EXPECT_EQ(entry->tail, c.entry.tail) << c.value.dump();
  }
  EXPECT_EQ(convert_fs_scope_entry("/a/***", vars).error(),
            "wildcards are either regular `*` or recursive `**`");
  EXPECT_EQ(convert_fs_scope_entry("/a/[b", vars).error(), "invalid range pattern");
  EXPECT_FALSE(convert_fs_scope_entry(json{{"url", "/a"}}, vars).ok());
  EXPECT_FALSE(convert_fs_scope_entry(42, vars).ok());
}

TEST_F(PathScopeTest, AdmitsOnlyWhatTheKernelWouldReachInsideTheScope) {
  const PathGuard g = guard(table_entries(tree_.path("desk")));
  const std::string app = tree_.app();
  struct Case {
    std::string path;
    LastLink last;
    const char* resolved;  // relative to the tree; null: refused
  };
  // The verdict falls on the resolved path, not on its spelling: app is data/app in the tree, so
  // app + "/../../outside/secret" climbs to outside/secret and is refused although it starts with
  // app. Keep answers link-in under its own name, yet still refuses link-out.
  const Case cases[] = {
      {app, LastLink::Follow, "data/app"},
      {app + "/", LastLink::Follow, "data/app"},
      {app + "/file.txt", LastLink::Follow, "data/app/file.txt"},
      {app + "/new/deeper/x.txt", LastLink::Follow, "data/app/new/deeper/x.txt"},
      {app + "/sub/../file.txt", LastLink::Follow, "data/app/file.txt"},
      {app + "/link-in", LastLink::Follow, "data/app/file.txt"},
      {app + "/link-in", LastLink::Keep, "data/app/link-in"},
      {tree_.path("desk/report.pdf"), LastLink::Follow, "desk/report.pdf"},
      // hidden names at any depth
      {app + "/.hidden", LastLink::Follow, nullptr},
      {app + "/sub/.git/config", LastLink::Follow, nullptr},
      {app + "/.new/x", LastLink::Follow, nullptr},
      // links and ".." that lead out
      {app + "/link-out", LastLink::Follow, nullptr},
      {app + "/link-out", LastLink::Keep, nullptr},
      {app + "/dir-out/secret", LastLink::Follow, nullptr},
      {app + "/dangling", LastLink::Follow, nullptr},
      {app + "/../../outside/secret", LastLink::Follow, nullptr},
      {app + "/missing/../../../outside/secret", LastLink::Follow, nullptr},
      {app + "/sub/../../APP/x.txt", LastLink::Follow, nullptr},
      // beside the granted directory
      {tree_.path("data/APP/x.txt"), LastLink::Follow, nullptr},
      {tree_.path("data/app-other/x.txt"), LastLink::Follow, nullptr},
      {tree_.path("data"), LastLink::Follow, nullptr},
      {tree_.path("outside/secret"), LastLink::Follow, nullptr},
  };
  for (const Case& c : cases) {
    auto target = g.target(c.path, std::nullopt, c.last);
    if (c.resolved) {
      ASSERT_TRUE(target.ok()) << c.path << ": " << target.error();
      EXPECT_EQ(target->resolved, tree_.path(c.resolved)) << c.path;
    } else {
      // Streamed operands are evaluated only when the assertion fails, so resolved is read only if
      // target holds a value.
      ASSERT_FALSE(target.ok()) << c.path << " -> " << target->resolved;
      EXPECT_EQ(target.error(), "forbidden path: " + c.path);
    }
  }
}

TEST_F(PathScopeTest, BaseDirectoriesAndBadPaths) {
  const PathGuard g = guard(table_entries(tree_.path("desk")));
  auto joined = g.target("sub/a.txt", 14, LastLink::Follow);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(joined->resolved, tree_.path("data/app/sub/a.txt"));
  // With a base directory the error names the joined, normalized path: data/app plus
  // "../outside/secret" becomes data/outside/secret. Without one it repeats the caller's text,
  // ".." included.
  EXPECT_EQ(g.target("../outside/secret", 14, LastLink::Follow).error(),
            "forbidden path: " + tree_.path("data/outside/secret"));
  EXPECT_EQ(g.target("x", 99, LastLink::Follow).error(), "unknown base directory 99");
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end at "a".
  EXPECT_EQ(g.target(std::string("a\0b", 3), 14, LastLink::Follow).error(),
            "paths must not contain NUL bytes");
  EXPECT_FALSE(g.target("", std::nullopt, LastLink::Follow).ok());
  // Joined to a base, an empty path stands for the base directory itself; without a base it is
  // refused.
  EXPECT_EQ(g.target("", 14, LastLink::Follow)->resolved, tree_.app());
}

TEST_F(PathScopeTest, DesktopDropsOutWhenUnknown) {
  const PathGuard g = guard(table_entries(""));
  EXPECT_FALSE(g.target(tree_.path("desk/report.pdf"), std::nullopt, LastLink::Follow).ok());
  EXPECT_TRUE(g.target(tree_.app() + "/file.txt", std::nullopt, LastLink::Follow).ok());
}

TEST_F(PathScopeTest, DenyComesBeforeAllow) {
  auto entries = table_entries(tree_.path("desk"));
  entries.deny.push_back(FsScopeEntry{tree_.app() + "/sub", "**"});
  const PathGuard g = guard(entries);
  EXPECT_FALSE(g.target(tree_.app() + "/sub/a.txt", std::nullopt, LastLink::Follow).ok());
  EXPECT_TRUE(g.target(tree_.app() + "/file.txt", std::nullopt, LastLink::Follow).ok());
}

TEST_F(PathScopeTest, DroppedFilesAndDirectories) {
  event::DroppedPaths dropped;
  dropped.add(tree_.path("outside/dropped.txt"));
  dropped.add(tree_.path("outside/dir"));
  const PathGuard g = guard(table_entries(""), dropped.entries());
  // A dropped file admits itself but not its neighbour next.txt. A dropped directory admits what
  // lies beneath it, except hidden names, and never its parent.
  const std::pair<const char*, bool> cases[] = {
      {"outside/dropped.txt", true},
      {"outside/next.txt", false},
      {"outside/dir", true},
      {"outside/dir/in.txt", true},
      {"outside/dir/new/x", true},
      {"outside/dir/.h", false},
      {"outside", false},
  };
  for (const auto& [path, admitted] : cases) {
    EXPECT_EQ(g.target(tree_.path(path), std::nullopt, LastLink::Follow).ok(), admitted) << path;
  }
}

TEST_F(PathScopeTest, GlobCharactersInDirectoriesAreLiteral) {
  namespace stdfs = std::filesystem;
  // Read as a glob, "we[i]rd*" would match "weird-x": [i] takes the "i" and * takes "-x". The
  // second directory exists to show that this does not happen.
  stdfs::create_directories(tree_.path("we[i]rd*/app"));
  stdfs::create_directories(tree_.path("weird-x/app"));
  auto entry = convert_fs_scope_entry("$APPDATA/**", [&](std::string_view) {
    return std::optional<std::string>(tree_.path("we[i]rd*/app"));
  });
  ASSERT_TRUE(entry.ok());
  const PathGuard g = guard({{*entry}, {}});
  EXPECT_TRUE(g.target(tree_.path("we[i]rd*/app/f"), std::nullopt, LastLink::Follow).ok());
  EXPECT_FALSE(g.target(tree_.path("weird-x/app/f"), std::nullopt, LastLink::Follow).ok());
  EXPECT_FALSE(g.target(tree_.path("wei]rd*/app/f"), std::nullopt, LastLink::Follow).ok());
}

TEST_F(PathScopeTest, AScopeDirectoryReachedThroughALinkIsAdmittedByItsCanonicalForm) {
  std::filesystem::create_directory_symlink(tree_.path("data"), tree_.path("data-link"));
  auto entry = convert_fs_scope_entry("$APPDATA/**", [&](std::string_view) {
    return std::optional<std::string>(tree_.path("data-link/app"));
  });
  ASSERT_TRUE(entry.ok());
  const PathGuard g = guard({{*entry}, {}});
  // The entry names data-link/app but the file resolves to data/app/file.txt, so comparing with
  // the entry's base as written would refuse it. The base has to count in its canonical form too.
  auto target = g.target(tree_.path("data-link/app/file.txt"), std::nullopt, LastLink::Follow);
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(target->resolved, tree_.path("data/app/file.txt"));
}

}  // namespace
}  // namespace wendro::plugins::fs
