/*
 * Builds the scheme's answers as plain values: each kind of answer sets its own status, headers
 * and body, and the cross-origin headers go on afterwards. A command's error still has status 200
 * and is told apart by the wendro-response header.
 */
#include "wendro/ipc/scheme_response.h"

#include "wendro/ipc/answer_script.h"

namespace wendro::ipc {

namespace {

// The header takes its copy before the string is moved; the other way round it would be stored
// empty.
void set_content_type(SchemeResponse& r, std::string type) {
  r.headers.insert_or_assign("Content-Type", type);
  r.content_type = std::move(type);
}

}  // namespace

// The view points into `body` and holds only while that is alive and unchanged.
std::string_view body_view(const ResponseBody& body) {
  if (const auto* bytes = std::get_if<Bytes>(&body)) {
    return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
  }
  return std::get<std::string>(body);
}

SchemeResponse options_response() {
  SchemeResponse r;
  r.status = 200;
  r.headers.insert_or_assign("Access-Control-Allow-Headers", "*");
  return r;
}

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse r;
  r.status = status;
  set_content_type(r, "text/plain");
  r.body = std::string(text);
  return r;
}

SchemeResponse answer_response(Answer answer) {
  SchemeResponse r;
  r.status = 200;
  // Starts as the command's own outcome and can only turn false, when its value cannot be written.
  bool ok = answer.ok;
  if (auto* bytes = std::get_if<Bytes>(&answer.body)) {
    set_content_type(r, "application/octet-stream");
    r.body = std::move(*bytes);
  } else {
    auto text = json_text(std::get<nlohmann::json>(answer.body));
    if (text) {
      r.body = std::move(text).value();
    } else {
      // The value cannot be written as JSON: the page gets the reason as an error.
      ok = false;
      // The replace handler keeps invalid UTF-8 in the reason from making dump throw.
      r.body = nlohmann::json(text.error())
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    set_content_type(r, "application/json");
  }
  r.headers.insert_or_assign("wendro-response", ok ? "ok" : "error");
  return r;
}

void add_cors_headers(SchemeResponse& response) {
  response.headers.insert_or_assign("Access-Control-Allow-Origin", "*");
  response.headers.insert_or_assign("Access-Control-Expose-Headers", "Wendro-Response");
}

}  // namespace wendro::ipc
