/*
 * Covers the two ways to find a content type and how they combine. Sniffing looks at the leading
 * bytes and may give no answer; the extension lookup always gives one for the paths tried here,
 * falling back to text/html. The combined function prefers the signature and uses the path when
 * there is none, except for .svg paths.
 */
#include "wendro/assets/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendro::assets {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(ContentType, Sniffing) {
  using namespace std::string_literals;
  struct Case {
    std::string body;
    std::optional<std::string_view> expected;
  };
  // Bodies with zero bytes need the s suffix, since a plain literal would end at the first zero.
  // HTML markers match in either case and after leading white space, but not after other text.
  const Case cases[] = {
      {"\x00\x01\x00\x00\x00\x0f"s, "application/font-sfnt"},
      {"\x00\x01\x00\x00"s, std::nullopt},  // too short for the TrueType row
      {"<!DOCTYPE html>\n<html>", "text/html"},
      {"\r\n\t\f <HTML lang=en>", "text/html"},
      {"<html>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<p>x</p>", "text/html"},
      {"<!-- c -->", "text/html"},
      {"<abbr>", std::nullopt},  // the marker must end in ">" or a space
      {"<html", std::nullopt},
      {"<!doctypehtml>", std::nullopt},
      {"x<html>", std::nullopt},
      {"<?xml version='1.0'?><svg/>", "text/xml"},
      {"\x89PNG\r\n\x1a\n...."s, "image/png"},
      {"plain words", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff_content_type(bytes(c.body)), c.expected) << c.body;
  }
}

TEST(ContentType, MimeFromExtension) {
  // The extension is what follows the last dot, or the whole path when there is no dot, so "svg"
  // counts as one. Matching is case-sensitive: "a.SVG" gets the fallback, as unknown extensions
  // and the empty path do.
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"logo.svg", "image/svg+xml"},
      {"notes.txt", "text/plain"},
      {"a.SVG", "text/html"},
      {"a.tar.js", "text/javascript"},
      {"svg", "image/svg+xml"},
      {"settings", "text/html"},
      {"a.ttf", "text/html"},
      {"", "text/html"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_from_extension(path), type) << path;
}

TEST(ContentType, RequestPathAndBodyTogether) {
  using namespace std::string_literals;
  const auto page = bytes("<!DOCTYPE html><p>");
  const auto font = bytes("\x00\x01\x00\x00\x00rest"s);
  // Both pages are HTML by signature whatever the path; ".svg" paths skip sniffing.
  EXPECT_EQ(content_type_for(page, "offline"), "text/html");
  // The signature beats the extension: by path alone this would be application/json.
  EXPECT_EQ(content_type_for(page, "settings.json"), "text/html");
  EXPECT_EQ(content_type_for(page, "missing.svg"), "image/svg+xml");
  // The extension lookup knows no .ttf and would say text/html, so the font type has to come from
  // the bytes.
  EXPECT_EQ(content_type_for(font, "fonts/BankGothic Bold.ttf"), "application/font-sfnt");
  EXPECT_EQ(content_type_for(bytes("<svg xmlns=\"x\"/>"), "logo-light-dev.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for(bytes("a,b\n1,2"), "data.csv"), "text/csv");
}

}  // namespace
}  // namespace wendro::assets
