// Answers of the bridge's "ipc" URL scheme, as plain data (turned into WebKit's form by Bridge).
#pragma once

#include <string>
#include <string_view>

#include "wendro/host/command_call.h"

namespace wendro::ipc {

struct SchemeResponse {
  int status = 200;
  std::string content_type;  // empty: none
  Headers headers;           // including "Content-Type" when there is one
  std::string body;
};

// OPTIONS: 200, empty body, "Access-Control-Allow-Headers" "*".
SchemeResponse options_response();
// 500 or 405 with a plain-text body.
SchemeResponse text_response(int status, std::string_view text);
// A command's answer: 200, "wendro-response" "ok" or "error"; JSON as "application/json",
// bytes as "application/octet-stream".
SchemeResponse answer_response(const Answer& answer);
// Every answer of the scheme also carries these; set last, replacing earlier values.
void add_cors_headers(SchemeResponse& response);

inline constexpr std::string_view kMethodNotAllowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kNoWebView = "failed to acquire webview reference";

}  // namespace wendro::ipc
