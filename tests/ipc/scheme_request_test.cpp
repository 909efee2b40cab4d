/*
 * Checks how a page's request is turned into a call in two stages: first the path and headers,
 * then the body according to the kind the headers gave. Most header tests start from one complete
 * set and change a single entry, so a failure points to one parsing step. The steps run in a fixed
 * order and the first failure is the one reported, so the expected texts depend on that order as
 * well as on the values.
 */
#include "wendro/ipc/scheme_request.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A set that parses without error. The callback and error numbers differ, so mixing up the two
// would show.
HeaderList good_headers() {
  return {{"Content-Type", "application/json"},
          {"Wendro-Invoke-Key", "key"},
          {"Origin", "https://kestrow.cloud"},
          {"Wendro-Callback", "12"},
          {"Wendro-Error", "34"}};
}

// Replaces (or, with a null value, removes) one header of the good set.
HeaderList with(const std::string& name, const char* value) {
  // Works on a fresh copy, so cases don't affect each other. Names are compared exactly here,
  // including case: another spelling would be added as a second header, not replace the first.
  HeaderList h = good_headers();
  for (auto it = h.begin(); it != h.end(); ++it) {
    if (it->first == name) {
      if (value) {
        it->second = value;
      } else {
        // Erasing invalidates the iterator, so the function has to return before the loop advances
        // it.
        h.erase(it);
      }
      return h;
    }
  }
  if (value) h.emplace_back(name, value);
  return h;
}

// Numbers must be plain digits that fit 32 bits: 4294967296 is 2^32, one too many, and a leading
// space or minus sign is refused too. A well-formed media type can still fail, as the type is
// matched whole and "application/json; charset=utf-8" is not taken for JSON.
TEST(SchemeParseSteps, EachRefusalText) {
  struct Case {
    HeaderList headers;
    const char* text;
  } cases[] = {
      {with("Content-Type", "no slash"), "unknown content type"},
      {with("Content-Type", "application/j\xC3\xA9son"), "unknown content type"},
      {with("Wendro-Invoke-Key", nullptr), "missing Wendro-Invoke-Key header"},
      {with("Wendro-Invoke-Key", "k\xFF"), "Wendro invoke key header value must be a string"},
      {with("Origin", nullptr), "missing Origin header"},
      {with("Origin", "https://\xE9"), "Origin header value must be a string"},
      {with("Origin", "not a url"), "Origin header is not a valid URL"},
      {with("Origin", "null"), "Origin header is not a valid URL"},
      {with("Wendro-Callback", nullptr), "missing Wendro-Callback header"},
      {with("Wendro-Callback", "1\x80"), "Wendro callback header value must be a string"},
      {with("Wendro-Callback", "12a"), "Wendro callback header value must be a numeric string"},
      {with("Wendro-Callback", " 12"), "Wendro callback header value must be a numeric string"},
      {with("Wendro-Callback", "4294967296"),
       "Wendro callback header value must be a numeric string"},
      {with("Wendro-Error", nullptr), "missing Wendro-Error header"},
      {with("Wendro-Error", "\x01"), "Wendro error header value must be a string"},
      {with("Wendro-Error", "-1"), "Wendro error header value must be a numeric string"},
      {with("Content-Type", "text/plain"), "content type text/plain is not implemented"},
      {with("Content-Type", "application/json; charset=utf-8"),
       "content type application/json; charset=utf-8 is not implemented"},
  };
  // The same with a valid Origin seen before: only that very text skips the URL check.
  for (std::string_view seen : {std::string_view(), std::string_view("https://app.example")}) {
    // No case has the second seen text as its Origin, so both rounds must give the same errors.
    for (const auto& c : cases) {
      auto r = parse_scheme_call({"POST", "/cmd", c.headers}, seen);
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.text);
    }
  }
}

TEST(SchemeParseSteps, FirstFailingStepWins) {
  // No key and no origin: the key is reported, the origin never looked at.
  HeaderList h = {{"Content-Type", "text/plain"}, {"Wendro-Callback", "x"}};
  // The callback is bad and the media type unsupported as well, but the missing key wins. So a
  // content type is checked for form first and for support only after the key.
  EXPECT_EQ(parse_scheme_call({"POST", "/c", h}).error(), "missing Wendro-Invoke-Key header");
  // A bad media type is reported before everything else.
  EXPECT_EQ(parse_scheme_call({"POST", "/c", {{"content-type", "bad"}}}).error(),
            "unknown content type");
}

TEST(SchemeParseSteps, GoodRequest) {
  HeaderList h = good_headers();
  h.emplace_back("X-Custom", "v");
  h.emplace_back("wendro-channel-id", "+3");
  auto r = parse_scheme_call({"POST", "/plugin%3Afs%7Cexists", h});
  ASSERT_TRUE(r.ok()) << r.error();
  // The leading slash is dropped and the escapes are decoded, %3A to a colon and %7C to a bar.
  EXPECT_EQ(r->command, "plugin:fs|exists");
  EXPECT_EQ(r->callback, 12u);
  EXPECT_EQ(r->error, 34u);
  EXPECT_EQ(r->page_key, "key");
  EXPECT_EQ(r->origin, "https://kestrow.cloud");
  EXPECT_EQ(r->body_kind, BodyKind::Json);
  EXPECT_EQ(r->headers.at("x-custom"), "v");
  // Stored under a lower-case name and found under another spelling, so lookups ignore case. The
  // value stays raw text; "+3" is not judged as a number here.
  EXPECT_EQ(r->headers.at("Wendro-Channel-Id"), "+3");
  // Headers already read into fields of their own are kept in the map too, seven in all.
  EXPECT_EQ(r->headers.size(), h.size());
}

// A request without a content type is taken as raw bytes, not as JSON.
TEST(SchemeParseSteps, BodyKindFromContentType) {
  auto absent = parse_scheme_call({"POST", "/c", with("Content-Type", nullptr)});
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->body_kind, BodyKind::Bytes);
  auto octets = parse_scheme_call({"POST", "/c", with("Content-Type", "application/octet-stream")});
  ASSERT_TRUE(octets.ok());
  EXPECT_EQ(octets->body_kind, BodyKind::Bytes);
}

// No bytes at all stand for a call without arguments and give {}, whereas text that breaks off
// midway is an error.
TEST(SchemeBody, EmptyJsonIsEmptyObjectAndBadJsonFails) {
  auto empty = parse_scheme_body(BodyKind::Json, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(std::get<nlohmann::json>(*empty), nlohmann::json::object());

  const std::string text = R"({"a":[1,2]})";
  auto value = parse_scheme_body(BodyKind::Json, Bytes(text.begin(), text.end()));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(std::get<nlohmann::json>(*value)["a"][1], 2);

  const std::string bad = "{\"a\":";
  auto broken = parse_scheme_body(BodyKind::Json, Bytes(bad.begin(), bad.end()));
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();

  // Zero and 255 come through unchanged, as raw bodies are neither parsed nor treated as text.
  auto raw = parse_scheme_body(BodyKind::Bytes, Bytes{0, 255, 7});
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(std::get<Bytes>(*raw), (Bytes{0, 255, 7}));
}

// Judges form only: text/plain passes here although a request with it is refused. Spaces may
// surround the semicolon, but each semicolon needs a complete name=value after it, and an opened
// quote must be closed.
TEST(MediaType, Grammar) {
  for (const char* good : {"a/b", "application/json", "text/plain;charset=utf-8",
                           "text/plain ; charset=\"utf-8\"", "multipart/form-data; boundary=x"}) {
    EXPECT_TRUE(is_valid_media_type(good)) << good;
  }
  for (const char* bad :
       {"", "a", "a/", "/b", "a/b;", "a/b; c", "a/b; c=", "a/b c", "a/b; c=\"open"}) {
    EXPECT_FALSE(is_valid_media_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace wendro::ipc
