/*
 * Drives run_check over a table of scripted endpoint answers, and checks how RequestHeaders turns
 * name and value pairs into entries. Each table row becomes a CheckPlan, a fetch callback that
 * hands out the row's answers in order, and a log sink that gathers error lines. The outcome is
 * flattened to one short text, so offers, refusals and errors compare alike. The callback answers
 * before it returns, and the checks after run_check rely on that.
 */
#include "wendro/plugins/updater/update_check.h"

#include <gtest/gtest.h>

#include <deque>

#include "wendro/plugins/updater/request_headers.h"

namespace {

using namespace wendro::plugins::updater;
using wendro::Result;

// One scripted endpoint answer: a status and body, or a failure.
struct Scripted {
  // Status and body are used when failure is empty; a row such as {204, ""} leaves the last two
  // fields at their defaults.
  long status = 0;
  std::string body;
  std::string failure;  // not empty: no answer, with this text
  // Handed on in FetchFailure. In the row that sets it, the second endpoint is not asked and no
  // error line is expected, while a plain failure is logged and passed over.
  bool ends_check = false;
};

// Rows fill these fields by position, so a new field belongs at the end with a default; one in the
// middle would shift the values of the existing rows.
struct Walk {
  std::vector<std::string> endpoints;
  std::vector<Scripted> answers;
  std::string expected;            // "null", "offered <version> <url>", or "error: <text>"
  std::vector<std::string> asked;  // URLs asked, in order
  std::vector<std::string> log;    // error lines (debug lines are not listed)
  std::string target = "linux";
  std::string platform_key = "linux-x86_64";
  bool allow_downgrades = false;
};

// The leading v is dropped on reading: rows with this answer expect 1.0.0, which is above the
// plan's 0.0.2.
constexpr const char* kNewer =
    R"({"version": "v1.0.0", "platforms": {"linux-x86_64": {"url": "https://u.example/pkg", "signature": "s"}}})";

TEST(UpdateCheck, EndpointWalk) {
  // The rows fix how failures combine. A 204 after a failed request gives null, so the later
  // answer outweighs the earlier error. A 500 after a failed request keeps the request's text, and
  // two 404 answers give the general release JSON text. JSON that does not fit a manifest is
  // logged and passed over, while a body that is not JSON ends the check with no error line.
  const Walk walks[] = {
      {{"https://a.example/{{current_version}}", "https://b.example/"},
       {{0, "", "error sending request for url (https://a.example/0.0.2)"}, {204, ""}},
       "null",
       {"https://a.example/0.0.2", "https://b.example/"},
       {"failed to check for updates: error sending request for url (https://a.example/0.0.2)"}},
      {{"https://a.example/", "https://b.example/"},
       {{0, "", "error sending request for url (https://a.example/)"}, {500, "boom"}},
       "error: error sending request for url (https://a.example/)",
       {"https://a.example/", "https://b.example/"},
       {"failed to check for updates: error sending request for url (https://a.example/)",
        "update endpoint did not respond with a successful status code"}},
      {{"https://a.example/", "https://b.example/"},
       {{404, ""}, {404, ""}},
       "error: Could not fetch a valid release JSON from the remote",
       {"https://a.example/", "https://b.example/"},
       {"update endpoint did not respond with a successful status code",
        "update endpoint did not respond with a successful status code"}},
      {{"https://a.example/", "https://b.example/"},
       {{200, "null"}, {200, kNewer}},
       "offered 1.0.0 https://u.example/pkg",
       {"https://a.example/", "https://b.example/"},
       {"failed to deserialize update response: invalid type: unit value, expected struct "
        "ReleaseManifest"}},
      {{"https://a.example/"},
       {{200, R"({"version": "1.0"})"}},
       "error: unexpected end of input while parsing version: expected major.minor.patch",
       {"https://a.example/"},
       {"failed to deserialize update response: unexpected end of input while parsing version: "
        "expected major.minor.patch"}},
      {{"https://a.example/", "https://b.example/"},
       {{200, "not json"}, {204, ""}},
       "error: error decoding response body",
       {"https://a.example/"},
       {}},
      {{"https://a.example/", "https://b.example/"},
       {{0, "", "builder error: bad proxy", true}, {204, ""}},
       "error: builder error: bad proxy",
       {"https://a.example/"},
       {}},
      {{"https://a.example/", "https://b.example/"},
       {{200, kNewer}, {204, ""}},
       "offered 1.0.0 https://u.example/pkg",
       {"https://a.example/"},
       {}},
      {{"https://a.example/"},
       {{200, R"({"version": "v1.0.0", "platforms": {}})"}},
       "error: the platform `linux-x86_64` was not found on the response `platforms` object",
       {"https://a.example/"},
       {}},
      {{"https://a.example/"},
       {{200, R"({"version": "0.0.1", "url": "https://u.example/old", "signature": "s"})"}},
       "null",
       {"https://a.example/"},
       {}},
      {{"https://a.example/"},
       {{200, R"({"version": "0.0.1", "url": "https://u.example/old", "signature": "s"})"}},
       "offered 0.0.1 https://u.example/old",
       {"https://a.example/"},
       {},
       "linux",
       "linux-x86_64",
       true},
      {{"https://a.example/"},
       {{200, R"({"version": "0.0.2+1", "url": "https://u.example/b", "signature": "s"})"}},
       "offered 0.0.2+1 https://u.example/b",
       {"https://a.example/"},
       {}},
      {{"https://a.example/{{target}}/{{arch}}?v={{current_version}}"},
       {{200,
         R"({"version": "2.0.0", "platforms": {"custom": {"url": "https://u.example/c", "signature": "s"}}})"}},
       "offered 2.0.0 https://u.example/c",
       {"https://a.example/custom/x86_64?v=0.0.2"},
       {},
       "custom",
       "custom"},
      // A manifest with a field given twice is passed over like any undecodable one.
      {{"https://a.example/", "https://b.example/"},
       {{200,
         R"({"version": "9.0.0", "version": "1.0.0", "url": "https://u.example/a", "signature": "s"})"},
        {204, ""}},
       "null",
       {"https://a.example/", "https://b.example/"},
       {"failed to deserialize update response: duplicate field `version`"}},
      {{}, {}, "error: Updater does not have any endpoints set.", {}, {}},
  };
  for (const auto& w : walks) {
    CheckPlan plan;
    for (const auto& e : w.endpoints) plan.endpoints.push_back(*wendro::url::parse_url(e));
    // The installed version for the whole table: 0.0.1 is refused unless downgrades are allowed,
    // and 0.0.2+1 is offered, so build metadata counts in the comparison.
    plan.current = *wendro::app::parse_version("0.0.2");
    plan.target = w.target;
    plan.arch = "x86_64";
    plan.platform_key = w.platform_key;
    plan.allow_downgrades = w.allow_downgrades;

    // A row needs one answer for each URL asked, as front() on an empty deque is undefined.
    // Answers left over are accepted; the asked list then shows that the check stopped early.
    std::deque<Scripted> script(w.answers.begin(), w.answers.end());
    std::vector<std::string> asked;
    FetchEndpoint fetch = [&](const wendro::url::Url& url, FetchDone done) {
      asked.push_back(url.href());
      // Copied before pop_front, which destroys the element front() refers to.
      Scripted s = script.front();
      script.pop_front();
      if (!s.failure.empty()) return done(FetchFailure{s.failure, s.ends_check});
      done(EndpointAnswer{s.status, s.body});
    };
    wendro::Logger log;
    std::vector<std::string> lines;
    log.set_sink(
        [&](wendro::LogLevel level, std::string_view target, std::string_view message) {
          EXPECT_EQ(target, "wendro_plugin_updater::updater");
          if (level == wendro::LogLevel::Error) lines.emplace_back(message);
        },
        wendro::LogLevel::Trace);

    // Three layers: the outer optional tells whether the callback ran, the Result whether the
    // check failed, and the inner optional whether a release is offered.
    std::optional<Result<std::optional<OfferedRelease>>> answered;
    run_check(plan, fetch, log, [&](auto r) { answered.emplace(std::move(r)); });
    ASSERT_TRUE(answered);
    auto& result = *answered;
    std::string got;
    if (!result)
      got = "error: " + result.error();
    else if (!*result)
      got = "null";
    else
      got = "offered " + (*result)->manifest.version.to_string() + " " + (*result)->package.url;
    // The row without endpoints has no first element to name it by.
    const std::string name = w.endpoints.empty() ? "no endpoints" : w.endpoints[0];
    EXPECT_EQ(got, w.expected) << name;
    EXPECT_EQ(asked, w.asked) << name;
    EXPECT_EQ(lines, w.log) << name;
  }
}

TEST(RequestHeaders, CheckedAndLowerCased) {
  using Repeat = RequestHeaders::Repeat;
  // Names that differ in case are one header: X-One becomes x-one, the second value 2 replaces 1,
  // and the entry keeps its place before accept.
  auto replaced = RequestHeaders::from_pairs({{"X-One", "1"}, {"x-one", "2"}, {"Accept", "text/x"}},
                                             Repeat::Replace);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->entries(), (std::vector<std::pair<std::string, std::string>>{
                                     {"x-one", "2"}, {"accept", "text/x"}}));
  auto appended = RequestHeaders::from_pairs({{"X-One", "1"}, {"x-one", "2"}}, Repeat::Append);
  ASSERT_TRUE(appended.ok());
  EXPECT_EQ(appended->entries().size(), 2u);

  // A line break in a value would start a new header line, so it is refused, as is the DEL byte
  // 0x7f.
  const std::pair<HeaderPair, const char*> bad[] = {
      {{"", "v"}, "invalid HTTP header name"},
      {{"bad name", "v"}, "invalid HTTP header name"},
      {{"caf\xc3\xa9", "v"}, "invalid HTTP header name"},
      {{"x", "line\nbreak"}, "failed to parse header value"},
      {{"x", "del\x7f"}, "failed to parse header value"},
  };
  for (const auto& [pair, text] : bad) {
    // One pair at a time, so the error can come from no other entry.
    auto r = RequestHeaders::from_pairs({pair}, Repeat::Replace);
    ASSERT_FALSE(r.ok()) << pair.name;
    EXPECT_EQ(r.error(), text) << pair.name;
  }
  // Tab and bytes from 0x80 up are allowed in values.
  EXPECT_TRUE(RequestHeaders::from_pairs({{"x", "a\tb \xc3\xa9"}}, Repeat::Replace).ok());
}

}  // namespace
