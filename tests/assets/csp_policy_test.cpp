/*
 * Checks how a policy is parsed into directives and rendered back, and how the filler changes a
 * page and its policy together. The filler swaps placeholders for nonces and adds those nonces,
 * then the given hashes, to one directive. The predictable nonce source makes the results exact.
 */
#include "wendro/assets/csp_policy.h"

#include <gtest/gtest.h>

#include "tests/assets/nonce_counter.h"

namespace wendro::assets {
namespace {

using kestrow::test::counter;
using kestrow::test::kPolicy;

TEST(CspPolicy, ParseAndRenderTheConfiguredPolicy) {
  const CspDirectives d = CspDirectives::parse(kPolicy);
  ASSERT_EQ(d.entries().size(), 5u);
  EXPECT_EQ(d.render(),
            "default-src 'self'; connect-src 'self' https:; img-src 'self' data: https: asset:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(CspPolicy, ParseEdgeCases) {
  // Empty pieces vanish. A repeated directive takes the later sources but keeps its first
  // position, so img-src still comes before font-src.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" ; ;", ""},
      {"  img-src a  ;", "img-src a"},
      {"img-src a; img-src b c", "img-src b c"},  // a later piece replaces
      {"img-src a; font-src f; img-src b", "img-src b; font-src f"},
      {"upgrade-insecure-requests", "upgrade-insecure-requests"},
  };
  for (const auto& [policy, rendered] : cases) {
    EXPECT_EQ(CspDirectives::parse(policy).render(), rendered) << policy;
  }
}

TEST(CspPolicy, NonceText) {
  EXPECT_EQ(nonce_text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
  // The bytes are read as a little-endian number and written in decimal: 0xd2 + 0x04 * 256 = 210 +
  // 1024 = 1234.
  EXPECT_EQ(nonce_text({0xd2, 0x04, 0, 0, 0, 0, 0, 0}), "1234");
  EXPECT_EQ(nonce_text({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), "18446744073709551615");
}

TEST(CspPolicy, FillerReplacesEveryPlaceholderWithAFreshNonce) {
  CspDirectives d = CspDirectives::parse(kPolicy);
  std::string page = "<style nonce=\"P\"></style><style nonce=\"P\"></style>";
  const std::string_view hashes[] = {"'sha256-h'"};
  csp_nonce_filler(page, "P", "style-src", d, hashes, counter());
  EXPECT_EQ(page, "<style nonce=\"1\"></style><style nonce=\"2\"></style>");
  // 'self' is already in the configured style-src, so it is not added again; new sources go after
  // the existing ones.
  EXPECT_EQ(d.sources("style-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-1'", "'nonce-2'",
                                      "'sha256-h'"}));
}

TEST(CspPolicy, FillerAddsSelfOnlyWhenMissingAndCreatesTheDirective) {
  CspDirectives d = CspDirectives::parse("default-src 'none'");
  std::string page = "no placeholder";
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  // Without a placeholder no nonce is added, yet the hashes alone are enough to create script-src,
  // which then starts with 'self'.
  csp_nonce_filler(page, "P", "script-src", d, hashes, counter());
  EXPECT_EQ(page, "no placeholder");
  EXPECT_EQ(d.render(), "default-src 'none'; script-src 'self' 'sha256-a' 'sha256-b'");
}

TEST(CspPolicy, FillerWithNothingToAddChangesNothing) {
  CspDirectives d = CspDirectives::parse("default-src 'none'");
  std::string page = "text";
  // With neither placeholder nor hash the directive must not appear at all, not even with 'self'
  // alone; a new style-src would stop default-src from applying to styles.
  csp_nonce_filler(page, "P", "style-src", d, {}, counter());
  EXPECT_EQ(d.render(), "default-src 'none'");
  EXPECT_EQ(page, "text");
}

}  // namespace
}  // namespace wendro::assets
