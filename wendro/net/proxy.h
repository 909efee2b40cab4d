// Which proxy carries a request: the one the caller named, or the environment's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/net/request.h"

namespace wendro::net {

// Reads one environment variable (absent: none). Passed in so tests can give their own.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader process_environment();

// The proxy for a request to `url` when the caller named none: for "https" URLs
// HTTPS_PROXY, for "http" URLs HTTP_PROXY, else ALL_PROXY (each name also in lower case,
// which is tried first); NO_PROXY (or no_proxy) lists the hosts reached directly. Absent
// when no variable applies; empty values count as unset.
std::optional<Proxy> environment_proxy(std::string_view url, const EnvironmentReader& env);

}  // namespace wendro::net
