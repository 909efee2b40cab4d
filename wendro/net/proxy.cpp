/*
 * Picks a proxy from environment variables by the URL's scheme. Variables are read through the
 * reader passed in, and the URL is only cut at its first colon, not parsed.
 */
#include "wendro/net/proxy.h"

#include <cstdlib>

namespace wendro::net {

EnvironmentReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

namespace {

std::optional<std::string> first_set(const EnvironmentReader& env, const char* lower,
                                     const char* upper) {
  // An empty lower-case variable does not hide the upper-case one: the loop goes on to it.
  for (const char* name : {lower, upper}) {
    auto value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string scheme_of(std::string_view url) {
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    // Adding 32 folds ASCII capitals: 'H' (72) becomes 'h' (104).
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return {};
}

}  // namespace

std::optional<Proxy> environment_proxy(std::string_view url, const EnvironmentReader& env) {
  const std::string scheme = scheme_of(url);
  std::optional<std::string> proxy;
  if (scheme == "https")
    proxy = first_set(env, "https_proxy", "HTTPS_PROXY");
  else if (scheme == "http")
    proxy = first_set(env, "http_proxy", "HTTP_PROXY");
  // Reached for other schemes too, including the empty one of a URL without a colon.
  if (!proxy) proxy = first_set(env, "all_proxy", "ALL_PROXY");
  if (!proxy) return std::nullopt;
  Proxy out;
  out.url = std::move(*proxy);
  out.no_proxy = first_set(env, "no_proxy", "NO_PROXY").value_or("");
  return out;
}

}  // namespace wendro::net
