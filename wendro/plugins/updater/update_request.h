// One GET request of the update exchange over the shared HTTP client layer, with the
// client's failure texts as the update commands report them. Requests run on a transfer
// loop, so that a server that answers slowly holds no worker thread while it is waited for.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/net/net_settings.h"
#include "wendro/net/response_head.h"
#include "wendro/net/transfer_loop.h"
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

// Called on the loop's thread. An error from either stops the exchange; the request then
// fails with "request or response body error for url (<url>): <the error>". An allocation
// failure inside them does the same with the out-of-memory text (see update_limits.h).
struct UpdateResponse {
  // Called once with the answer's head; false stops the exchange there (body not read).
  std::function<Result<bool>(const net::ResponseHead&)> on_head;
  // Called for each piece of the body as it arrives.
  std::function<Status(std::string_view)> on_chunk;
};

// Called once: ok with the status once the answer has been read (or `on_head` stopped it),
// else the failure.
using UpdateRequestDone = std::function<void(Result<long, FetchFailure>)>;

// Starts the request on `loop`; `done` is called on the loop's thread, or on this one when
// the request cannot start. Failures: the client's set-up text (ends_check), "error sending
// request for url (<url>)" (no answer, or a time limit of zero), "error following redirect
// for url (<url>)" (more than 10 redirects), "request or response body error for url
// (<url>)" (the body broke off), "Request cancelled" (the loop ended first; `cancelled`).
// The URL in these texts is shown without its user name and password.
void start_update_request(const UpdateRequest& request, const net::NetSettings& settings,
                          net::TransferLoop& loop, UpdateResponse response, UpdateRequestDone done);

// The proxy option as the client is to use it: a URL of the forms of net/proxy_form.h
// (http, https, socks4, socks4a, socks5 or socks5h; host and port only), rebuilt with its
// port written out. Else the URL parser's text, "builder error: unsupported proxy scheme
// `<scheme>`", or "builder error: unusable proxy <proxy>: <why>".
Result<std::string> usable_proxy_option(const std::string& proxy);

// The status as the update texts write it: "404 Not Found".
std::string status_text(long status);

// The `content-length` header read as an unsigned decimal number; none when absent or not one.
std::optional<std::uint64_t> content_length(const net::ResponseHead& head);

}  // namespace wendro::plugins::updater
