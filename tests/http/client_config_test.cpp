// What "fetch" makes of a page's clientConfig, and what it refuses.
#include <gtest/gtest.h>

#include "wendro/plugins/http/client_config.h"

namespace wendro::plugins::http {
namespace {

// The values sit at the edges that a careless conversion would lose: 0 and 255 are the ends of a
// byte, and a header name occurs twice.
TEST(ClientConfig, ReadsAFullConfig) {
  auto config = read_client_config(nlohmann::json::parse(R"({
    "method": "PATCH", "url": "https://example.com/a",
    "headers": [["x-one", "1"], ["x-name", "J\u00fcrgen"], ["x-one", "2"]],
    "data": [0, 1, 255], "maxRedirections": 0, "connectTimeout": 1500,
    "proxy": {"all": "http://all:1",
              "https": {"url": "http://s:2", "basicAuth": {"username": "u", "password": "p"},
                        "noProxy": "localhost"}}})"));
  // Asserted, not just expected, because the lines below read through config.
  ASSERT_TRUE(config.ok()) << config.error();
  const net::Request& r = config->request;
  EXPECT_EQ(r.method, "PATCH");
  EXPECT_EQ(r.url, "https://example.com/a");
  // Headers stay a list in page order, so both x-one entries survive around x-name. The ü, U+00FC,
  // fits in one byte and comes out as FC, not as its UTF-8 pair.
  EXPECT_EQ(r.headers, (net::HeaderPairs{{"x-one", "1"}, {"x-name", "J\xfcrgen"}, {"x-one", "2"}}));
  EXPECT_EQ(r.body, (std::vector<std::uint8_t>{0, 1, 255}));
  // Zero is a real setting and must not be mistaken for a missing one, which gives
  // kDefaultMaxRedirections.
  EXPECT_EQ(r.max_redirections, 0);
  EXPECT_EQ(r.connect_timeout, std::chrono::milliseconds(1500));
  ASSERT_TRUE(config->proxy);
  // The entry for https wins over "all", though both are given.
  auto https = config->proxy->for_scheme("https");
  ASSERT_TRUE(https);
  EXPECT_EQ(https->url, "http://s:2");
  EXPECT_EQ(https->basic_auth, std::make_pair(std::string("u"), std::string("p")));
  EXPECT_EQ(https->no_proxy, "localhost");
  // There is no "http" entry, so this lookup falls back to "all".
  EXPECT_EQ(config->proxy->for_scheme("http")->url, "http://all:1");
}

// An explicit null counts as left out for data, maxRedirections and proxy; connectTimeout is
// missing altogether.
TEST(ClientConfig, DefaultsWhenLeftOut) {
  // nlohmann::json makes an object of a braced list whose elements are all pairs beginning with a
  // string.
  auto config = read_client_config({{"method", "GET"},
                                    {"url", "https://e/"},
                                    {"data", nullptr},
                                    {"maxRedirections", nullptr},
                                    {"proxy", nullptr}});
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_FALSE(config->request.body);
  EXPECT_EQ(config->request.max_redirections, kDefaultMaxRedirections);
  EXPECT_FALSE(config->request.connect_timeout);
  EXPECT_FALSE(config->proxy);
}

// Errors inside nested objects are prefixed with the path to them, as in "proxy: http: basicAuth:
// missing field `password`".
TEST(ClientConfig, RefusesBadInput) {
  struct Case {
    const char* json;
    const char* error;
    // True for the header name and value failures, whose text carries no "headers: " prefix and
    // reaches the page from "fetch" as it stands; other errors get the "invalid args
    // `clientConfig`" lead-in there. Rows that omit it get false.
    bool complete = false;
  };
  // A number out of range (256 or -1 for a byte) is an invalid value, while 1.5 or a string is an
  // invalid type. The euro sign, U+20AC, is refused as a header value since it does not fit in one
  // byte.
  const Case cases[] = {
      {R"("GET")", "invalid type: string \"GET\", expected struct ClientConfig"},
      {R"({"url": "https://e/"})", "missing field `method`"},
      {R"({"method": "GET"})", "missing field `url`"},
      {R"({"method": 1, "url": "https://e/"})",
       "method: invalid type: integer `1`, expected a string"},
      {R"({"method": "GE T", "url": "https://e/"})",
       "method: invalid value: string \"GE T\", expected an HTTP method"},
      {R"({"method": "GET", "url": ["https://e/"]})",
       "url: invalid type: sequence, expected a string"},
      {R"({"method": "GET", "url": "https://e/", "headers": {"a": "b"}})",
       "headers: invalid type: map, expected a sequence"},
      {R"({"method": "GET", "url": "https://e/", "headers": [["a"]]})",
       "headers: invalid type: sequence, expected a pair of strings"},
      {R"({"method": "GET", "url": "https://e/", "headers": [["a", 1]]})",
       "headers: invalid type: integer `1`, expected a string"},
      {R"({"method": "GET", "url": "https://e/", "headers": [["bad name", "v"]]})",
       "invalid HTTP header name", true},
      {R"({"method": "GET", "url": "https://e/", "headers": [["x", "a\r\nInjected: 1"]]})",
       "failed to parse header value", true},
      {R"({"method": "GET", "url": "https://e/", "headers": [["x", "\u20ac"]]})",
       "failed to parse header value", true},
      {R"({"method": "GET", "url": "https://e/", "data": "text"})",
       "data: invalid type: string \"text\", expected a sequence"},
      {R"({"method": "GET", "url": "https://e/", "data": [256]})",
       "data: invalid value: integer `256`, expected u8"},
      {R"({"method": "GET", "url": "https://e/", "data": [-1]})",
       "data: invalid value: integer `-1`, expected u8"},
      {R"({"method": "GET", "url": "https://e/", "data": [1.5]})",
       "data: invalid type: floating point `1.5`, expected u8"},
      {R"({"method": "GET", "url": "https://e/", "maxRedirections": -1})",
       "maxRedirections: invalid value: integer `-1`, expected u32"},
      {R"({"method": "GET", "url": "https://e/", "connectTimeout": "5"})",
       "connectTimeout: invalid type: string \"5\", expected u64"},
      {R"({"method": "GET", "url": "https://e/", "proxy": "http://p"})",
       "proxy: invalid type: string \"http://p\", expected a map"},
      {R"({"method": "GET", "url": "https://e/", "proxy": {"all": 5}})",
       "proxy: all: invalid type: integer `5`, expected a proxy URL or a proxy object"},
      {R"({"method": "GET", "url": "https://e/", "proxy": {"http": {"basicAuth": {}}}})",
       "proxy: http: missing field `url`"},
      {R"({"method": "GET", "url": "https://e/", "proxy": {"http": {"url": "http://p", "basicAuth": {"username": "u"}}}})",
       "proxy: http: basicAuth: missing field `password`"},
  };
  for (const Case& c : cases) {
    // All rows share the checks below, so the trace tells which input failed.
    SCOPED_TRACE(c.json);
    auto config = read_client_config(nlohmann::json::parse(c.json));
    // A config that was accepted has no error to read; stopping here also skips the remaining
    // rows.
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), c.error);
    EXPECT_EQ(config.error_value().complete, c.complete);
  }
}

}  // namespace
}  // namespace wendro::plugins::http
