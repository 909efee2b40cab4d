/*
 * Compares the built-in configuration with literal values, then builds the application context
 * from it and checks the parts derived from that configuration or added to it. The last test takes
 * the asset source out of the context and uses it after the context and the header are gone. A
 * deliberate change to the product's settings has to be repeated here.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include "context/builtin_config.h"
#include "context/window_icon.h"

namespace {

TEST(BuiltinConfig, IdentityWindowPolicyAndPluginSettings) {
  const auto c = kestrow::build_builtin_config();
  EXPECT_EQ(c.product_name, "Kestrow RMS");
  EXPECT_EQ(c.version, "0.0.2");
  EXPECT_EQ(c.identifier, "com.orlenhaske.kestrowrms");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "  KESTROW \xE2\x80\xA2 BETA");
  // Counts bytes, not characters: the bullet takes three in UTF-8, so 2 + 7 + 1 + 3 + 1 + 4 = 18.
  EXPECT_EQ(w.title.size(), 18u);
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280.0, 800.0));
  EXPECT_EQ(w.min_width, 1180.0);
  EXPECT_EQ(w.min_height, 700.0);
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_TRUE(w.center && w.create && w.visible && w.focus && w.drag_drop_enabled);
  EXPECT_FALSE(w.resizable || w.decorations || w.skip_taskbar || w.incognito || w.fullscreen);
  EXPECT_FALSE(w.data_directory.has_value());

  ASSERT_TRUE(c.security.csp.has_value());
  // Only the start and the end of the policy are compared below, so the exact length is what
  // notices an edit in the middle.
  EXPECT_EQ(c.security.csp->size(), 135u);
  EXPECT_TRUE(c.security.csp->starts_with("default-src 'self'; connect-src 'self' https:;"));
  EXPECT_TRUE(c.security.csp->ends_with("script-src 'self';"));
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_EQ(c.security.pattern, "brownfield");
  EXPECT_EQ(c.build.dev_url, "http://localhost:3000/pwa-boot");
  EXPECT_EQ(c.bundle.icons.front(), "icons/32x32.png");

  ASSERT_EQ(c.plugins.size(), 1u);
  const auto& updater = c.plugins.at("updater");
  // Members in ascending key order, as the plug-in reads them.
  EXPECT_EQ(
      updater.dump(),
      R"({"endpoints":["https://updates.kestrow.cloud/api/wendro-update/{{target}}/{{arch}}/{{current_version}}"],)"
      R"("pubkey":"YOUR_PUBLIC_KEY_HERE","windows":{"installMode":"passive"}})");
  EXPECT_EQ(kestrow::hosted_origin_pattern(), "https://kestrow.cloud/*");
}

TEST(AppContext, EveryBuildYieldsTheSameRecord) {
  const auto ctx = kestrow::build_app_context(kestrow::builtin_asset_header());
  EXPECT_EQ(ctx.package.name, ctx.configuration.product_name);
  // Compares addresses, not text: the package name must equal the product name but sit in its own
  // storage.
  EXPECT_NE(ctx.package.name.data(), ctx.configuration.product_name.data());  // own copy
  EXPECT_EQ(ctx.package.version.to_string(), "0.0.2");
  EXPECT_EQ(ctx.package.authors, "Orlen Haske");
  EXPECT_EQ(ctx.package.package_name, "kestrow-rms");
  EXPECT_FALSE(ctx.application_icon.has_value());
  ASSERT_TRUE(ctx.window_icon.has_value());
  EXPECT_EQ(ctx.window_icon->width, 32u);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(ctx.window_icon->rgba.size(), 4096u);
  EXPECT_EQ(ctx.manifests.size(), 17u);
  EXPECT_FALSE(ctx.capability_tables.allowed_commands.empty());
  EXPECT_TRUE(ctx.capability_tables.denied_commands.empty());
  EXPECT_EQ(ctx.capability_tables.command_scopes.size(), 8u);
  EXPECT_EQ(ctx.capability_tables.global_scopes.size(), 2u);
  EXPECT_EQ(ctx.scope_states.command_scopes.size(), 8u);
  EXPECT_NE(ctx.scope_states.global, nullptr);
  EXPECT_FALSE(ctx.has_own_manifest);
  ASSERT_TRUE(ctx.page_api_scripts.has_value());
  EXPECT_EQ(ctx.page_api_scripts->size(), 8u);
  EXPECT_NE(ctx.page_api_scripts->front().find("__WENDRO__"), std::string_view::npos);
}

TEST(AppContext, AssetSourceOutlivesTheHeaderItWasGiven) {
  std::unique_ptr<wendro::assets::AssetSource> source;
  {
    // Header and context both end with this block, so a source that still pointed into either
    // would be left dangling when the page is loaded below.
    auto header = kestrow::builtin_asset_header();
    auto ctx = kestrow::build_app_context(header);
    source = std::move(ctx.asset_source);
  }
  auto page = source->load_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(std::string(page->begin(), page->end()).find("<title>Kestrow RMS</title>"),
            std::string::npos);
}

}  // namespace
