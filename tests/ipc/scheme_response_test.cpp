/*
 * Turns command answers and fixed replies into scheme responses and compares status, headers and
 * body. answer_response, options_response or text_response builds a response, and add_cors_headers
 * then completes it. A failed command still answers with status 200, so the Wendro-Response header
 * is what tells ok from error; a refused method keeps its own status, 405.
 */
#include "wendro/ipc/scheme_response.h"

#include <gtest/gtest.h>

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

TEST(SchemeResponse, AnswerForms) {
  struct Case {
    const char* name;
    Answer answer;
    const char* response;
    const char* content_type;
    // A std::string rather than a C string, because the bytes case begins with a NUL and would
    // otherwise compare as empty.
    std::string body;
  } cases[] = {
      {"json", Answer::value(json{{"a", 1}}), "ok", "application/json", "{\"a\":1}"},
      {"null", Answer::value(nullptr), "ok", "application/json", "null"},
      {"bytes", Answer::bytes({0, 255}), "ok", "application/octet-stream",
       std::string("\0\xFF", 2)},
      {"error", Answer::error_text("Command x not found"), "error", "application/json",
       "\"Command x not found\""},
  };
  for (auto& c : cases) {
    SchemeResponse r = answer_response(c.answer);
    add_cors_headers(r);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.headers.at("Wendro-Response"), c.response) << c.name;
    EXPECT_EQ(r.content_type, c.content_type) << c.name;
    EXPECT_EQ(r.headers.at("content-type"), c.content_type) << c.name;
    EXPECT_EQ(r.body_view(), c.body) << c.name;
    EXPECT_EQ(r.headers.at("Access-Control-Allow-Origin"), "*") << c.name;
    EXPECT_EQ(r.headers.at("Access-Control-Expose-Headers"), "Wendro-Response") << c.name;
  }
}

// A command's bytes (a whole file, say) are handed on as they are, not copied.
TEST(SchemeResponse, BytesAreMovedNotCopied) {
  Bytes bytes(1 << 20, 7);
  const auto* data = bytes.data();
  SchemeResponse r = answer_response(Answer::bytes(std::move(bytes)));
  EXPECT_EQ(r.body_view().size(), std::size_t{1} << 20);
  // Cast to void pointers so that the two addresses are compared, whatever their element types,
  // and a failure does not print the megabyte as text.
  EXPECT_EQ(static_cast<const void*>(r.body_view().data()), static_cast<const void*>(data));
}

TEST(SchemeResponse, UnwritableJsonBecomesAnError) {
  // The byte FF never occurs in UTF-8, so nlohmann::json throws when it writes this string out
  // with its default settings. The error that takes its place must itself be readable JSON.
  SchemeResponse r = answer_response(Answer::value(json(std::string("\xFF"))));
  EXPECT_EQ(r.headers.at("wendro-response"), "error");
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_TRUE(json::accept(r.body_view())) << r.body_view();
}

TEST(SchemeResponse, OptionsAndTextAnswersCarryCorsHeaders) {
  SchemeResponse options = options_response();
  add_cors_headers(options);
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body_view().empty());
  EXPECT_EQ(options.headers.at("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(options.headers.at("Access-Control-Allow-Origin"), "*");

  SchemeResponse refused = text_response(405, kMethodNotAllowed);
  refused.headers.insert_or_assign("access-control-expose-headers", "Other");
  add_cors_headers(refused);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.content_type, "text/plain");
  EXPECT_EQ(refused.body_view(), "only POST and OPTIONS are allowed");
  // Set last, replacing an earlier value whatever its letter case.
  EXPECT_EQ(refused.headers.at("Access-Control-Expose-Headers"), "Wendro-Response");
  // Looked up in the lower-case spelling, which must name the same entry.
  EXPECT_EQ(refused.headers.count("access-control-expose-headers"), 1u);
}

}  // namespace
}  // namespace wendro::ipc
