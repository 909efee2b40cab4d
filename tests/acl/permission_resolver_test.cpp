/*
 * Checks how a permission reference expands into a flat, ordered list of permissions, each paired
 * with the key of the manifest that holds it. One test resolves references against the built-in
 * catalogue. Another fills a small catalogue by hand, with sets that loop or point to an absent
 * manifest, to reach the error texts. The last checks the keys that commands are filed under.
 * Results are compared as key:id strings, so order and repeats count as well as membership.
 */
#include "wendro/acl/permission_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/permission_catalogue.h"

namespace {

using wendro::acl::PermissionCatalogue;
using wendro::acl::resolve_permission_reference;
using Strings = std::vector<std::string>;

Strings ids(const PermissionCatalogue& catalogue, const std::string& reference) {
  auto resolved = resolve_permission_reference(catalogue, reference);
  EXPECT_TRUE(resolved.ok()) << resolved.error();
  Strings out;
  // EXPECT_TRUE above records a failure but does not stop the function, so this return keeps
  // value() from being read on an error; the caller then compares against an empty list.
  if (!resolved) return out;
  for (const auto& r : resolved.value()) {
    out.push_back(std::string(r.manifest_key) + ":" + r.permission->id);
  }
  return out;
}

TEST(PermissionResolverTest, ResolvesBuiltInReferences) {
  const PermissionCatalogue catalogue = kestrow::build_permission_catalogue();

  const Strings core = ids(catalogue, "core:default");
  ASSERT_EQ(core.size(), 88u);
  // Member order of the core default set: path, event, window, webview, app, image, ...
  EXPECT_EQ(core.front(), "core:path:allow-resolve-directory");
  // Fixed positions pin the order in which nested sets are expanded: adding or dropping a
  // permission in an earlier member set shifts these entries and the total of 88.
  EXPECT_EQ(core[8], "core:event:allow-listen");
  EXPECT_EQ(core[12], "core:window:allow-get-all-windows");
  EXPECT_EQ(core.back(), "core:tray:allow-set-show-menu-on-left-click");

  EXPECT_EQ(
      ids(catalogue, "core:app:default"),
      (Strings{"core:app:allow-version", "core:app:allow-name", "core:app:allow-wendro-version",
               "core:app:allow-identifier", "core:app:allow-bundle-type",
               "core:app:allow-register-listener", "core:app:allow-remove-listener"}));
  EXPECT_EQ(ids(catalogue, "fs:default"),
            (Strings{"fs:create-app-specific-dirs", "fs:read-app-specific-dirs-recursive",
                     "fs:deny-webview-data-linux", "fs:deny-webview-data-windows"}));
  EXPECT_EQ(ids(catalogue, "fs:allow-desktop-meta-recursive"),
            (Strings{"fs:read-meta", "fs:scope-desktop-recursive"}));
  EXPECT_EQ(ids(catalogue, "core:window:allow-close"), (Strings{"core:window:allow-close"}));
}

TEST(PermissionResolverTest, ReportsReferencesThatDoNotResolve) {
  PermissionCatalogue catalogue;
  auto& m = catalogue["looped"];
  // Sets a and b contain each other, so expansion can end only through a nesting limit. The
  // expected text stops at `looped:` because the name reached last depends on that limit.
  m.sets["a"] = {"a", "", {"b"}};
  m.sets["b"] = {"b", "", {"a"}};
  m.permissions["p"] = {.id = "p", .allowed_commands = {"c"}};
  // A member without a colon is looked up in the set's own manifest, while one with a colon is a
  // full reference. Here p resolves and the second member then fails the whole set.
  m.sets["qualified"] = {"qualified", "", {"p", "missing:default"}};

  struct Case {
    std::string reference, error;  // the error text, or its beginning
  };
  const std::vector<Case> cases = {
      {"core", "invalid permission reference `core`"},
      {"looped:", "invalid permission reference `looped:`"},
      {"nothing:p", "unknown permission manifest `nothing`"},
      {"looped:q", "unknown permission `looped:q`"},
      {"looped:default", "unknown permission `looped:default`"},  // no default set
      {"looped:a", "permission sets nest too deeply at `looped:"},
      {"looped:qualified", "unknown permission manifest `missing`"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_permission_reference(catalogue, c.reference);
    ASSERT_FALSE(resolved.ok()) << c.reference;
    EXPECT_TRUE(resolved.error().starts_with(c.error)) << c.reference << ": " << resolved.error();
  }
}

TEST(PermissionResolverTest, CommandKeysUseBareModuleNames) {
  EXPECT_EQ(wendro::acl::command_key(wendro::acl::module_name("core:window"), "close"),
            "plugin:window|close");
  EXPECT_EQ(wendro::acl::command_key(wendro::acl::module_name("fs"), "exists"), "plugin:fs|exists");
  // The prefix that is dropped includes the colon, so a name that merely starts with core stays
  // whole.
  EXPECT_EQ(wendro::acl::module_name("corex"), "corex");
}

}  // namespace
