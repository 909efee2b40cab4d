// One GET request of the update exchange over the shared HTTP client layer, with the
// client's failure texts as the update commands report them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/net/net_settings.h"
#include "wendro/net/response_head.h"
#include "wendro/plugins/updater/request_headers.h"
#include "wendro/plugins/updater/update_check.h"

namespace wendro::plugins::updater {

inline constexpr std::string_view kUserAgent = "wendro-plugin-updater/2.9.0";

struct UpdateRequest {
  std::string url;
  RequestHeaders headers;  // `user-agent` and `accept` among them replace the defaults
  std::optional<std::chrono::milliseconds> timeout;  // the whole exchange
  std::optional<std::string> proxy;  // absent: the proxy environment variables decide
};

struct UpdateResponse {
  // Called once with the answer's head; false stops the exchange there (body not read).
  std::function<bool(const net::ResponseHead&)> on_head;
  // Called for each piece of the body as it arrives.
  std::function<void(std::string_view)> on_chunk;
};

// Runs the request on this thread. Ok with the status once the answer has been read (or
// `on_head` stopped it). Failures: the client's set-up text (ends_check), "error sending
// request for url (<url>)" (no answer), "error following redirect for url (<url>)" (more
// than 10 redirects), "request or response body error for url (<url>)" (the body broke off).
// The URL in these texts is shown without its user name and password.
Result<long, FetchFailure> run_update_request(const UpdateRequest& request,
                                              const net::NetSettings& settings,
                                              const UpdateResponse& response);

// The status as the update texts write it: "404 Not Found".
std::string status_text(long status);

// The `content-length` header read as an unsigned decimal number; none when absent or not one.
std::optional<std::uint64_t> content_length(const net::ResponseHead& head);

}  // namespace wendro::plugins::updater
