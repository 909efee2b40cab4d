/*
 * Checks how a request for a bundled asset becomes a full response: status, headers, body and log
 * records. A request address is reduced to a decoded key, looked up in an asset source through a
 * chain of fallbacks, and, for pages, given fresh nonces in the body that are repeated in the
 * policy header together with the page's hashes. The fixture holds the settings, the logger and
 * the built-in source, so a test changes settings first and then asks for an answer. A small
 * in-memory source covers pages that the built-in tables do not have, and a counting nonce source
 * makes the results predictable.
 */
#include "wendro/assets/asset_response.h"

#include <gtest/gtest.h>

#include <map>

#include "context/builtin_assets.h"
#include "tests/assets/nonce_counter.h"
#include "tests/assets/test_files.h"

namespace wendro::assets {
namespace {

using kestrow::test::counter;
using kestrow::test::kPolicy;

using kestrow::test::as_text;
using kestrow::test::served_dist_file;

// Splits a policy into a map from directive to its joined sources, so comparisons ignore the order
// of directives but still check the order of sources within each one.
std::map<std::string, std::string> directives(std::string_view csp) {
  std::map<std::string, std::string> out;
  const CspDirectives parsed = CspDirectives::parse(csp);
  for (const auto& [name, sources] : parsed.entries()) {
    std::string joined;
    for (const auto& s : sources) joined += (joined.empty() ? "" : " ") + s;
    out[name] = joined;
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // cannot loop forever. The searched text must not be empty.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// A source of a few plain pages, for the cases the built-in tables cannot show.
class FakeSource : public AssetSource {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<ContentHash>> hashes;

  void prepare_assets() override {}
  // Matches the key exactly and returns nothing on a miss, so the fallback chain is left to the
  // code under test. Keys in the map start with a slash.
  std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) const override {
    auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string_view, std::string_view>> list_assets() const override {
    return {};
  }
  std::vector<ContentHash> content_hashes(std::string_view key) const override {
    auto it = hashes.find(std::string(key));
    // A page without listed hashes gives an empty list, which leaves nothing to add to the policy
    // on that account.
    return it == hashes.end() ? std::vector<ContentHash>{} : it->second;
  }
};

// Owns its strings, because the sink receives views that need not stay valid after the call.
struct LogRecord {
  LogLevel level;
  std::string target, message;
};

class AssetResponseTest : public ::testing::Test {
 protected:
  AssetResponseTest() {
    // The sink writes to this fixture, and the lowest level is let through because the fallback
    // records are logged at Debug.
    logger.set_sink(
        [this](LogLevel level, std::string_view target, std::string_view message) {
          records.push_back({level, std::string(target), std::string(message)});
        },
        LogLevel::Trace);
    settings.csp = std::string(kPolicy);
  }
  AssetResponse answer(std::string_view uri, const AssetSource& from) {
    // A new counter is passed for each request, so nonces start at 1 every time and the expected
    // bodies do not depend on earlier requests.
    return answer_asset_request(uri, "wendro://localhost", from, settings, counter(), logger);
  }
  AssetResponse answer(std::string_view uri) { return answer(uri, *builtin); }

  std::unique_ptr<AssetSource> builtin =
      kestrow::make_builtin_asset_source(kestrow::builtin_asset_header());
  AssetSchemeSettings settings;
  Logger logger;
  std::vector<LogRecord> records;
};

TEST_F(AssetResponseTest, AnswerTable) {
  struct Case {
    const char* uri;
    const char* served;  // the dist file whose bytes form the body
    const char* type;
    bool policy;
  };
  // The content type follows the requested name while the policy follows what is served:
  // missing.svg gets the index page with an SVG type and still carries a policy. Lookup is
  // case-sensitive, so INDEX.HTML is reached through the fallback. Query and fragment are cut in
  // either order, extra slashes are dropped, and %6f decodes to the letter o. An address with
  // another host ends at the index page even though its path names an existing file.
  const Case cases[] = {
      {"wendro://localhost", "/index.html", "text/html", true},
      {"wendro://localhost/", "/index.html", "text/html", true},
      {"wendro://localhost/index.html", "/index.html", "text/html", true},
      {"wendro://localhost/offline", "/offline.html", "text/html", true},
      {"wendro://localhost/offline.html", "/offline.html", "text/html", true},
      {"wendro://localhost/offline.html?x=1#top", "/offline.html", "text/html", true},
      {"wendro://localhost/index.html#top?x", "/index.html", "text/html", true},
      {"wendro://localhost/fonts/BankGothic%20Bold.ttf", "/fonts/BankGothic Bold.ttf",
       "application/font-sfnt", false},
      {"wendro://localhost/fonts/BankGothicMediumBT.ttf", "/fonts/BankGothicMediumBT.ttf",
       "application/font-sfnt", false},
      {"wendro://localhost/logo-light-dev.svg", "/logo-light-dev.svg", "image/svg+xml", false},
      {"wendro://localhost/settings/", "/index.html", "text/html", true},
      {"wendro://localhost/missing.svg", "/index.html", "image/svg+xml", true},
      {"wendro://localhost/INDEX.HTML", "/index.html", "text/html", true},
      {"wendro://other/offline.html", "/index.html", "text/html", true},
      {"wendro://localhost//offline.html", "/offline.html", "text/html", true},
      {"wendro://localhost/%6fffline", "/offline.html", "text/html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const AssetResponse r = answer(c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "wendro://localhost");
    // Checks presence only; the content of the policy has its own test below.
    EXPECT_EQ(r.header("Content-Security-Policy").has_value(), c.policy);
    const std::string expected = served_dist_file(c.served);
    // Pages carry one style nonce; the counter makes it "1".
    EXPECT_EQ(as_text(r.body),
              c.policy ? replace_all(expected, "__WENDRO_STYLE_NONCE__", "1") : expected);
  }
}

TEST_F(AssetResponseTest, PagePolicyCarriesTheNonceAndThePageHash) {
  for (const char* page : {"/index.html", "/offline.html"}) {
    const AssetResponse r = answer(std::string("wendro://localhost") + page);
    // at() throws if the page has no hash, so a source that lost its hashes fails here and not
    // with a confusing policy mismatch.
    const auto hash = builtin->content_hashes(page).at(0).source;
    // The nonce is added behind the sources already in style-src, and the hash goes into
    // script-src; the other directives come through unchanged.
    EXPECT_EQ(directives(*r.header("Content-Security-Policy")),
              (std::map<std::string, std::string>{
                  {"default-src", "'self'"},
                  {"connect-src", "'self' https:"},
                  {"img-src", "'self' data: https: asset:"},
                  {"style-src", "'self' 'unsafe-inline' 'nonce-1'"},
                  {"script-src", "'self' " + std::string(hash)},
              }))
        << page;
    // Headers in the order added.
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[1].first, "Content-Type");
    EXPECT_EQ(r.headers[2].first, "Content-Security-Policy");
  }
}

TEST_F(AssetResponseTest, NoncesAreFreshPerPlaceholderAndPerRequest) {
  FakeSource fake;
  // The placeholders stand in the order style, script, style, so numbering by position would give
  // the script 2. The expected 1 shows that all script placeholders are handled before the style
  // ones.
  fake.files["/two.html"] =
      "<style nonce=\"__WENDRO_STYLE_NONCE__\"></style><script nonce=\"__WENDRO_SCRIPT_NONCE__\">"
      "</script><style nonce=\"__WENDRO_STYLE_NONCE__\"></style>";
  const AssetResponse r = answer("wendro://localhost/two.html", fake);
  // Script placeholders are filled first.
  EXPECT_EQ(as_text(r.body),
            "<style nonce=\"2\"></style><script nonce=\"1\"></script><style nonce=\"3\"></style>");
  const auto d = directives(*r.header("Content-Security-Policy"));
  EXPECT_EQ(d.at("script-src"), "'self' 'nonce-1'");
  // Each placeholder gets its own nonce, and every one must be listed here or the browser would
  // refuse the element that carries it.
  EXPECT_EQ(d.at("style-src"), "'self' 'unsafe-inline' 'nonce-2' 'nonce-3'");

  // The system source replaces the counter here, since only real random bytes can show that two
  // requests for the same page differ. Header and body must both change, as they carry the same
  // nonce.
  const NonceBytesSource system = system_nonce_source();
  const auto first = answer_asset_request("wendro://localhost/", "wendro://localhost", *builtin,
                                          settings, system, logger);
  const auto second = answer_asset_request("wendro://localhost/", "wendro://localhost", *builtin,
                                           settings, system, logger);
  EXPECT_NE(first.header("Content-Security-Policy"), second.header("Content-Security-Policy"));
  EXPECT_NE(first.body, second.body);
}

TEST_F(AssetResponseTest, PageWithoutPlaceholderOrHashKeepsThePolicy) {
  FakeSource fake;
  fake.files["/plain.html"] = "<p>plain</p>";
  // A policy with a plain source name and no script directive: with nothing to add, no directive
  // is created or extended.
  settings.csp = "default-src 'none'; style-src a";
  const AssetResponse r = answer("wendro://localhost/plain.html", fake);
  EXPECT_EQ(r.header("Content-Security-Policy"), "default-src 'none'; style-src a");
  EXPECT_EQ(as_text(r.body), "<p>plain</p>");
}

TEST_F(AssetResponseTest, NoPolicyConfiguredMeansNoHeaderAndPlaceholdersStay) {
  // Without a policy there is no list to put a nonce in, so the placeholders are left as they are
  // in the file.
  settings.csp.reset();
  const AssetResponse r = answer("wendro://localhost/index.html");
  EXPECT_FALSE(r.header("Content-Security-Policy"));
  EXPECT_EQ(as_text(r.body), served_dist_file("/index.html"));
}

TEST_F(AssetResponseTest, ExemptDirectivesAreLeftAlone) {
  // An exempt directive gets no nonce, and its placeholder stays in the page too, so body and
  // header still agree. The script directive is not exempt and still receives its hash.
  settings.exempt_directives = {"style-src"};
  AssetResponse r = answer("wendro://localhost/index.html");
  auto d = directives(*r.header("Content-Security-Policy"));
  EXPECT_EQ(d.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_NE(d.at("script-src"), "'self'");
  EXPECT_NE(as_text(r.body).find("__WENDRO_STYLE_NONCE__"), std::string::npos);

  settings.exempt_all_directives = true;
  r = answer("wendro://localhost/index.html");
  // The list above is still set, but the switch covers every directive. The comparison uses the
  // parsed and rendered policy because the header is rendered from directives, which may differ in
  // spelling from the configured text.
  EXPECT_EQ(r.header("Content-Security-Policy"), CspDirectives::parse(kPolicy).render());
}

TEST_F(AssetResponseTest, ExtraHeadersComeFirst) {
  settings.extra_headers = {{"X-Frame-Options", "DENY"}};
  const AssetResponse r = answer("wendro://localhost/logo-light-dev.svg");
  // An SVG served as itself has no policy header, so the three are the extra one, the allowed
  // origin and the content type.
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"X-Frame-Options", "DENY"}));
  EXPECT_EQ(r.headers[1].first, "Access-Control-Allow-Origin");
}

TEST_F(AssetResponseTest, FallbackChainIsLoggedAtDebugLevel) {
  const AssetResponse r = answer("wendro://localhost/settings/");
  EXPECT_EQ(r.status, 200);
  // The trailing slash is dropped, giving the key settings. Each failed lookup logs the candidate
  // tried next, and the message keeps naming the requested key, not the last one tried.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].message, "Asset `settings` not found; fallback to settings.html");
  EXPECT_EQ(records[1].message, "Asset `settings` not found; fallback to settings/index.html");
  EXPECT_EQ(records[2].message, "Asset `settings` not found; fallback to index.html");
  for (const LogRecord& rec : records) {
    EXPECT_EQ(rec.level, LogLevel::Debug);
    EXPECT_EQ(rec.target, "wendro::manager");
  }
  // Records pile up over all answers of one test, so they are cleared before the next count.
  records.clear();
  (void)answer("wendro://localhost/offline");
  // The first fallback, offline.html, exists, so the chain stops after one record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Asset `offline` not found; fallback to offline.html");
}

TEST_F(AssetResponseTest, NothingFoundGivesTheFailureAnswerAndAnErrorRecord) {
  // With no files even the final fallback to index.html fails, which is the way to reach the
  // failure answer.
  FakeSource empty;
  const AssetResponse r = answer("wendro://localhost/reports/a%20b?q", empty);
  EXPECT_EQ(r.status, 500);
  // The failure answer has its own two headers in their own order, and no policy although one is
  // configured.
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"Content-Type", "text/plain"},
                           {"Access-Control-Allow-Origin", "wendro://localhost"}}));
  // The key is shown decoded, without its leading slash and without the query: /reports/a%20b?q
  // becomes reports/a b.
  EXPECT_EQ(as_text(r.body), "asset not found: reports/a b");
  ASSERT_FALSE(records.empty());
  // The fallback attempts are logged first, so the error is looked for at the end of the list.
  EXPECT_EQ(records.back().level, LogLevel::Error);
  EXPECT_EQ(records.back().target, "wendro::manager");
  EXPECT_EQ(records.back().message, "AssetNotFound(\"reports/a b\")");
}

TEST_F(AssetResponseTest, HeaderValueThatCannotBeCarriedGivesA500) {
  // The origin holds a line break, which would end the header early and start a second one. The
  // whole response is replaced by an error, without the refused header and with a body that names
  // it.
  const AssetResponse r = answer_asset_request("wendro://localhost/", "wendro://x\r\nSet-Cookie: a",
                                               *builtin, settings, counter(), logger);
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
  EXPECT_EQ(as_text(r.body), "invalid value of header Access-Control-Allow-Origin");
}

TEST(PercentDecode, Cases) {
  // Decoding accepts hex digits in either case and leaves a plus sign alone. A percent sign
  // without two hex digits after it stays as text. The decoded bytes are then read as UTF-8: C3 A9
  // is a complete character and is kept, while a lone FF or C3 becomes the replacement character,
  // EF BF BD.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"},
      {"%41%6a", "Aj"},
      {"a+b", "a+b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%C3%A9", "\xC3\xA9"},
      {"%ff", "\xEF\xBF\xBD"},
      {"x%C3", "x\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

}  // namespace
}  // namespace wendro::assets
