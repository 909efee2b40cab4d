// What one HTTP request is made of, as the plug-ins describe it to the client layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A proxy named by the caller (a page or a command's options).
struct Proxy {
  std::string url;  // "http://host:port", "socks5://...", with or without user info
  std::optional<std::pair<std::string, std::string>> basic_auth;  // user name, password
  std::string no_proxy;  // hosts reached directly, comma separated (libcurl's syntax)
};

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderPairs headers;  // sent in this order; names as given
  std::optional<std::vector<std::uint8_t>> body;
  std::string user_agent;  // empty: none is sent unless among `headers`
  // Redirects followed at most; 0 answers a redirect as it is, absent follows no limit.
  std::optional<long> max_redirections = 10;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;  // the whole exchange, body included
  // Absent: the proxy environment variables decide (see proxy.h).
  std::optional<Proxy> proxy;
  // Ask for compressed bodies and hand them on decoded.
  bool decode_content = false;
};

// Checks a header name (an RFC 9110 token): "invalid HTTP header name" otherwise.
Status check_header_name(std::string_view name);

// Turns a header value given as UTF-8 text into the bytes sent: code points up to U+00FF
// become one byte each (the value is a byte string, as page Headers hold it). A value with
// a control byte other than tab, or a code point above U+00FF, fails with
// "failed to parse header value".
Result<std::string> header_value_bytes(std::string_view value);

// Surrounding spaces and tabs removed, as a received header value is read.
std::string_view trim_header_whitespace(std::string_view text);

}  // namespace wendro::net
