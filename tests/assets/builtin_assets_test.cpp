/*
 * Checks the embedded asset table through the source built on it: each listed path must expand to
 * the bytes of its dist/ file, and keys that are merely close must find nothing. The fixture
 * builds the source, and tests that look at the table itself fetch the header again to compare.
 * Script hashes are recomputed from the expanded pages, so a hash that no longer fits its page
 * shows up here.
 */
#include "context/builtin_assets.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/assets/test_files.h"

namespace kestrow {
namespace {

using test::as_text;
using test::served_dist_file;

const char* const kAssetPaths[] = {
    "/index.html",
    "/offline.html",
    "/logo-light-dev.svg",
    "/fonts/BankGothic Md BT.ttf",
    "/fonts/BankGothicMediumBT.ttf",
    "/fonts/BankGothic Bold.ttf",
};

// The CSP source of a text's SHA-256, computed with GLib rather than the generator's
// libsodium.
std::string csp_hash(const std::string& text) {
  // GLib hands back an owned checksum and an owned base64 string; both are released here, the
  // string only after its text is copied into out.
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  guint8 digest[32];
  // In and out value: the buffer size going in, the number of bytes written coming back, which is
  // 32 for SHA-256.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

std::vector<std::string> inline_script_texts(const std::string& page) {
  // [\s\S] also matches line breaks, which "." does not, and the lazy *? stops at the first
  // closing tag. Only a <script> tag without attributes matches.
  static const std::regex script(R"(<script>([\s\S]*?)</script>)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(page.begin(), page.end(), script), end; it != end; ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

class BuiltinAssetsTest : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture anew for each test, so no test sees a source that another
  // one has used.
  std::unique_ptr<wendro::assets::AssetSource> source =
      make_builtin_asset_source(builtin_asset_header());
};

TEST_F(BuiltinAssetsTest, EveryPathExpandsToItsDistFile) {
  for (const char* path : kAssetPaths) {
    const auto bytes = source->load_asset(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(as_text(*bytes), served_dist_file(path)) << path;
  }
}

TEST_F(BuiltinAssetsTest, NearMissesAreAbsent) {
  // Lookup is by exact key: the leading slash, case and trailing characters count, and %20 is not
  // decoded to a space.
  for (const char* key : {"index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/index.html ",
                          "/fonts/BankGothic%20Bold.ttf", "/fonts", "/", ""}) {
    EXPECT_FALSE(source->load_asset(key)) << '"' << key << '"';
  }
}

TEST_F(BuiltinAssetsTest, PagesNameTheHostedLoginPage) {
  for (const char* page : {"/index.html", "/offline.html"}) {
    const std::string text = as_text(*source->load_asset(page));
    EXPECT_NE(text.find("const TARGET_URL = \"https://kestrow.cloud/login?app=desktop\";"),
              std::string::npos)
        << page;
    EXPECT_EQ(text.find("__KESTROW_HOSTED_HOST__"), std::string::npos) << page;
  }
}

TEST_F(BuiltinAssetsTest, PageHashesAreThoseOfTheServedInlineScripts) {
  for (const char* page : {"/index.html", "/offline.html"}) {
    const auto scripts = inline_script_texts(as_text(*source->load_asset(page)));
    // The one hash can only be matched to its script if the page holds exactly one inline script.
    ASSERT_EQ(scripts.size(), 1u) << page;
    const auto hashes = source->content_hashes(page);
    ASSERT_EQ(hashes.size(), 1u) << page;
    EXPECT_EQ(hashes[0].kind, wendro::assets::HashKind::Script);
    // 8 characters of 'sha256- with its opening quote, 44 of base64 for 32 bytes, and the closing
    // quote: 53.
    EXPECT_EQ(hashes[0].source.size(), 53u);
    EXPECT_EQ(hashes[0].source, csp_hash(scripts[0])) << page;
  }
  EXPECT_TRUE(source->content_hashes("/logo-light-dev.svg").empty());
  EXPECT_TRUE(source->content_hashes("/offline").empty());
}

TEST_F(BuiltinAssetsTest, ListsTheCompressedStreamsInTableOrder) {
  const BuiltinAssets header = builtin_asset_header();
  const auto listed = source->list_assets();
  ASSERT_EQ(listed.size(), header.assets.entries.size());
  std::set<std::string> paths;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, header.assets.entries[i].path);
    // Compares addresses, not contents: the listing must point at the table's own stored bytes
    // rather than at a copy.
    EXPECT_EQ(listed[i].second.data(), header.assets.entries[i].stored.data());
    EXPECT_LT(listed[i].second.size(), served_dist_file(std::string(listed[i].first)).size());
    paths.insert(std::string(listed[i].first));
  }
  // Sets ignore order, so kAssetPaths need not follow the table's order.
  EXPECT_EQ(paths, std::set<std::string>(std::begin(kAssetPaths), std::end(kAssetPaths)));
  EXPECT_EQ(header.assets.displacements.size(), 2u);
  EXPECT_EQ(header.page_hashes.displacements.size(), 1u);
  EXPECT_EQ(header.page_hashes.hash_key, header.assets.hash_key);
  EXPECT_TRUE(header.shared_hashes.empty());
}

// A one-entry table whose stream is damaged: the asset counts as absent.
TEST(BuiltinAssetsDamaged, StreamThatDoesNotExpandCompletelyGivesNothing) {
  const BuiltinAssets real = builtin_asset_header();
  const AssetEntry* logo = real.assets.find("/logo-light-dev.svg");
  ASSERT_NE(logo, nullptr);
  const std::string truncated(logo->stored.substr(0, logo->stored.size() / 2));
  // The stream itself is whole here, so the load must fail because of the five bytes left over
  // after it.
  const std::string trailing = std::string(logo->stored) + "extra";
  static constexpr wendro::assets::Displacement kOne[] = {{0, 0}};
  for (const std::string* stored : {&truncated, &trailing}) {
    const AssetEntry entries[] = {{"/logo-light-dev.svg", *stored}};
    const BuiltinAssets damaged{{real.assets.hash_key, kOne, entries}, {}, {0, {}, {}}};
    const auto source = make_builtin_asset_source(damaged);
    EXPECT_FALSE(source->load_asset("/logo-light-dev.svg"))
        << (stored == &truncated ? "truncated" : "trailing bytes");
  }
}

}  // namespace
}  // namespace kestrow
