#include "wendro/plugins/http/proxy_rule.h"

#include <array>

#include "wendro/url/url.h"

namespace wendro::plugins::http {
namespace {

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

std::string unusable(std::string_view proxy, std::string_view why) {
  return "unusable proxy " + std::string(proxy) + ": " + std::string(why);
}

// A host name both URL readers take the same way: no escapes left to decode.
bool plain_host(std::string_view host) {
  return !host.empty() && host.find_first_of("%@/\\?#") == std::string_view::npos;
}

}  // namespace

Result<net::Proxy> admit_page_proxy(const net::Proxy& named,
                                    const acl::ScopeEntries<UrlScopeEntry>& scope) {
  auto parsed = url::parse_url(named.url);
  if (!parsed) return make_error(unusable(named.url, parsed.error()));
  const std::string& scheme = parsed->scheme();
  bool known = false;
  for (std::string_view s : kProxySchemes) known = known || s == scheme;
  if (!known) {
    return make_error(unusable(named.url, "only http, https and socks proxies are used"));
  }
  const std::string host = parsed->hostname();
  if (!parsed->has_host() || !plain_host(host)) {
    return make_error(unusable(named.url, "the proxy needs a host"));
  }
  const std::string path = parsed->pathname();
  if ((!path.empty() && path != "/") || !parsed->search().empty() || !parsed->hash().empty() ||
      named.url.find_first_of("?#") != std::string::npos) {
    return make_error(unusable(named.url, "nothing may follow the host and port"));
  }
  std::uint16_t port = 0;
  if (parsed->port_number()) {
    port = *parsed->port_number();
  } else if (scheme == "http") {
    port = 80;
  } else if (scheme == "https") {
    port = 443;
  } else {
    return make_error(unusable(named.url, "a socks proxy needs a port"));
  }
  if (port == 0) return make_error(unusable(named.url, "the proxy needs a port"));
  const std::string address = scheme + "://" + host + ":" + std::to_string(port);

  // Tested as the page would ask for the proxy's own address.
  auto as_request = url::parse_url(address + "/");
  if (!as_request || !check_url(scope, as_request->href())) {
    return make_error("proxy not allowed on the configured scope: " + named.url);
  }
  net::Proxy admitted = named;
  admitted.url = address;
  if (parsed->has_credentials()) {
    admitted.url = scheme + "://" + parsed->username() +
                   (parsed->password().empty() ? "" : ":" + parsed->password()) + "@" + host + ":" +
                   std::to_string(port);
  }
  return admitted;
}

}  // namespace wendro::plugins::http
