/*
 * Checks how an update response becomes a manifest and then one package. decode_release_manifest
 * accepts a flat form, with url and signature at the top level, or a form with one entry per
 * platform; select_package then picks the package for a platform key. Documents with repeated
 * members go through read_json_document, which notes the repeats so that decoding can refuse those
 * of its own fields.
 */
#include "wendro/plugins/updater/release_manifest.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace wendro::plugins::updater;

TEST(ReleaseManifest, DecodesBothForms) {
  auto flat = decode_release_manifest(json::parse(R"({
    "version": "vv1.2.3-rc.1+7", "notes": "fixes", "pub_date": "2026-03-01T09:30:00.25+01:00",
    "url": "https://u.example/pkg", "signature": "c2ln", "extra": [1, 2]})"));
  ASSERT_TRUE(flat.ok()) << flat.error();
  // Both leading "v" letters are dropped, while the pre-release and build parts stay.
  EXPECT_EQ(flat->version.to_string(), "1.2.3-rc.1+7");
  EXPECT_EQ(flat->notes, "fixes");
  ASSERT_TRUE(flat->pub_date.has_value());
  // The fraction and the +01:00 offset survive the round trip; the time is not turned into UTC.
  EXPECT_EQ(*format_rfc3339(*flat->pub_date), "2026-03-01T09:30:00.25+01:00");
  EXPECT_FALSE(flat->platforms.has_value());
  // Without platforms the key has nothing to match, so the top-level url and signature are the
  // answer.
  auto flat_package = select_package(*flat, "linux-x86_64");
  ASSERT_TRUE(flat_package.ok());
  EXPECT_EQ(flat_package->url, "https://u.example/pkg");
  EXPECT_EQ(flat_package->signature, "c2ln");
  // raw keeps the response as received, with the unknown "extra" member and the "vv" prefix. The
  // keys are in alphabetical order because nlohmann::json sorts object members.
  EXPECT_EQ(
      flat->raw.dump(),
      R"({"extra":[1,2],"notes":"fixes","pub_date":"2026-03-01T09:30:00.25+01:00","signature":"c2ln","url":"https://u.example/pkg","version":"vv1.2.3-rc.1+7"})");

  // `name` stands for `version`; with `platforms` the top-level url is not read at all.
  auto per_platform = decode_release_manifest(json::parse(R"({
    "name": "2.0.0", "notes": null, "pub_date": null, "url": 5,
    "platforms": {"linux-x86_64": {"url": "https://u.example/a", "signature": "s"},
                  "custom": {"url": "https://u.example/c", "signature": "t"}}})"));
  ASSERT_TRUE(per_platform.ok()) << per_platform.error();
  // A JSON null in an optional field counts as no value.
  EXPECT_FALSE(per_platform->notes.has_value());
  EXPECT_FALSE(per_platform->pub_date.has_value());
  EXPECT_EQ(select_package(*per_platform, "custom")->url, "https://u.example/c");
  // Decoding does not know which platform is wanted, so a missing one shows up only at selection.
  auto missing = select_package(*per_platform, "linux-aarch64");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "the platform `linux-aarch64` was not found on the response `platforms` object");

  // An empty platforms object is still the per-platform form.
  auto empty = decode_release_manifest(json::parse(R"({"version": "v1.0.0", "platforms": {}})"));
  // Decoding does not ask for a top-level url here, since platforms is present even though it has
  // no entries.
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(select_package(*empty, "linux-x86_64").error(),
            "the platform `linux-x86_64` was not found on the response `platforms` object");
}

TEST(ReleaseManifest, FailureTexts) {
  struct Case {
    const char* document;
    const char* error;  // a prefix for the parser texts marked with a trailing "*"
  };
  // Some rows pin down less obvious rules. `name` and `version` fill one field, so giving both is
  // a duplicate. A null `platforms` means the flat form, so the missing top-level signature is
  // reported. Platform entries are checked while decoding, before any is selected. A null still
  // counts as the first use of a field, so a later `notes` is a duplicate.
  const Case cases[] = {
      {R"(null)", "invalid type: unit value, expected struct ReleaseManifest"},
      {R"([])", "invalid type: sequence, expected struct ReleaseManifest"},
      {R"({"url": "https://u.example/p", "signature": "s"})", "missing field `version`"},
      {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://u.example/p", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": 1, "url": "https://u.example/p", "signature": "s"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.0", "url": "https://u.example/p", "signature": "s"})",
       "unexpected end of input while parsing version: expected major.minor.patch"},
      {R"({"version": "1.0.0", "pub_date": "yesterday", "url": "https://u.example/p", "signature": "s"})",
       "invalid value for `pub_date`: *"},
      {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "platforms": null, "url": "https://u.example/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "no url", "signature": "s"})", "invalid URL: *"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://u.example/p"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.0.0", "notes": 3, "url": "https://u.example/p", "signature": "s"})",
       "invalid type: integer `3`, expected a string"},
      // A field given twice is a failure, not the last one winning.
      {R"({"version": "1.0.0", "version": "2.0.0", "url": "https://u.example/p", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"name": "1.0.0", "name": "2.0.0", "url": "https://u.example/p", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": "1.0.0", "url": "https://u.example/p", "url": "https://u.example/q", "signature": "s"})",
       "duplicate field `url`"},
      {R"({"version": "1.0.0", "notes": null, "notes": "n", "url": "https://u.example/p", "signature": "s"})",
       "duplicate field `notes`"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://u.example/p", "signature": "s", "signature": "t"}}})",
       "duplicate field `signature`"},
  };
  for (const auto& c : cases) {
    // Reading must succeed on each row, repeats included, so that the error comes from decoding. A
    // plain json object holds one value per key and could not show that a field was given twice.
    auto document = read_json_document(c.document);
    ASSERT_TRUE(document) << c.document;
    auto m = decode_release_manifest(*document);
    ASSERT_FALSE(m.ok()) << c.document;
    std::string expected = c.error;
    // The "*" is cut off before comparing: "invalid URL: *" asks for a text that starts with
    // "invalid URL: ", whatever the parser adds after it.
    if (expected.ends_with('*'))
      EXPECT_TRUE(m.error().starts_with(expected.substr(0, expected.size() - 1))) << m.error();
    else
      EXPECT_EQ(m.error(), expected) << c.document;
  }
}

// Repeats that the manifest ignores: unknown members, platform keys (a map: the last entry
// wins) and members of objects inside arrays.
TEST(ReleaseManifest, RepeatsOutsideItsFieldsAreTaken) {
  auto document =
      read_json_document(R"({"version": "1.0.0", "x": 1, "x": 2, "extra": [{"a": 1, "a": 2}],
      "platforms": {"linux-x86_64": {"url": "https://u.example/p", "signature": "s"},
                    "linux-x86_64": {"url": "https://u.example/q", "signature": "t"}}})");
  ASSERT_TRUE(document);
  // Each repeat is listed as its path of keys from the root. The repeated "a" is left out because
  // its object lies inside an array.
  EXPECT_EQ(document->repeated,
            (std::vector<std::vector<std::string>>{{"x"}, {"platforms", "linux-x86_64"}}));
  auto m = decode_release_manifest(*document);
  ASSERT_TRUE(m.ok()) << m.error();
  // The second entry for the key wins, so the url ends in "q" and not in "p".
  EXPECT_EQ(select_package(*m, "linux-x86_64")->url, "https://u.example/q");
  // A document cut off in the middle gives no value at all, so it never reaches decoding.
  EXPECT_FALSE(read_json_document("{\"version\": "));
}

}  // namespace
