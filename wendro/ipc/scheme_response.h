// Answers of the bridge's "ipc" URL scheme, as plain data (turned into WebKit's form by Bridge).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "wendro/host/command_call.h"

namespace wendro::ipc {

// Text, or a command's bytes as it gave them (handed on, not copied).
using ResponseBody = std::variant<std::string, Bytes>;
std::string_view body_view(const ResponseBody& body);

struct SchemeResponse {
  int status = 200;
  std::string content_type;  // empty: none
  Headers headers;           // including "Content-Type" when there is one
  ResponseBody body;

  std::string_view body_view() const { return ipc::body_view(body); }
};

// OPTIONS: 200, empty body, "Access-Control-Allow-Headers" "*".
SchemeResponse options_response();
// 500 or 405 with a plain-text body.
SchemeResponse text_response(int status, std::string_view text);
// A command's answer: 200, "wendro-response" "ok" or "error"; JSON as "application/json",
// bytes as "application/octet-stream" (moved, not copied).
SchemeResponse answer_response(Answer answer);
// Every answer of the scheme also carries these; set last, replacing earlier values.
void add_cors_headers(SchemeResponse& response);

inline constexpr std::string_view kMethodNotAllowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kNoWebView = "failed to acquire webview reference";

}  // namespace wendro::ipc
