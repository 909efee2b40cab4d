// The request a page describes to "fetch" (its `clientConfig` argument):
//   {method, url, headers: [[name, value], ...], data: number[] | null,
//    maxRedirections?, connectTimeout? (milliseconds),
//    proxy?: {all?, http?, https?}, each a proxy URL text or
//            {url, basicAuth?: {username, password}, noProxy?}}
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "wendro/ipc/arguments.h"
#include "wendro/net/request.h"

namespace wendro::plugins::http {

// Redirects followed when the page names no limit (as many as a browser's fetch follows).
inline constexpr long kDefaultMaxRedirections = 20;

struct ProxyChoice {
  std::optional<net::Proxy> all, http, https;
  // The proxy for a request to a URL of `scheme` ("http" or "https"), if any applies.
  std::optional<net::Proxy> for_scheme(const std::string& scheme) const;
};

struct ClientConfig {
  net::Request request;  // the URL as the page gave it; the plug-in parses and tests it
  std::optional<ProxyChoice> proxy;
};

// Reads the config; a failure carries the inner text of the "invalid args" wrapper, or a
// complete text for a header the HTTP client refuses ("invalid HTTP header name",
// "failed to parse header value").
Result<ClientConfig, ipc::ArgError> read_client_config(const nlohmann::json& value);

}  // namespace wendro::plugins::http

namespace wendro::ipc {
template <>
struct ArgReader<plugins::http::ClientConfig> {
  static Result<plugins::http::ClientConfig, ArgError> read(const nlohmann::json& v,
                                                            const CommandCall&) {
    return plugins::http::read_client_config(v);
  }
};
}  // namespace wendro::ipc
