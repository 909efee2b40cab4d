/*
 * Reads a proxy URL with the shared parser, refuses what does not fit the allowed shape, and
 * builds the result anew from the parsed parts. Scheme, host, what follows the host and port are
 * checked in that order, and the first failure is the fault returned.
 */
#include "wendro/net/proxy_form.h"

#include <array>
#include <cstdint>

#include "wendro/url/url.h"

namespace wendro::net {
namespace {

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

ProxyFormFault shape(std::string why) {
  return {ProxyFormFault::Shape, std::move(why), {}};
}

// A host name both URL readers take the same way: no escapes left to decode.
bool plain_host(std::string_view host) {
  return !host.empty() && host.find_first_of("%@/\\?#") == std::string_view::npos;
}

}  // namespace

Result<ProxyForm, ProxyFormFault> proxy_form(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return ProxyFormFault{ProxyFormFault::NotAUrl, parsed.error(), {}};
  const std::string& scheme = parsed->scheme();
  bool known = false;
  for (std::string_view s : kProxySchemes) known = known || s == scheme;
  if (!known) {
    return ProxyFormFault{ProxyFormFault::Scheme, "only http, https and socks proxies are used",
                          scheme};
  }
  const std::string host = parsed->hostname();
  if (!parsed->has_host() || !plain_host(host)) return shape("the proxy needs a host");
  const std::string path = parsed->pathname();
  // The raw text is searched as well, so a bare "?" or "#" with nothing behind it is refused even
  // when search() and hash() come back empty.
  if ((!path.empty() && path != "/") || !parsed->search().empty() || !parsed->hash().empty() ||
      text.find_first_of("?#") != std::string_view::npos) {
    return shape("nothing may follow the host and port");
  }
  std::uint16_t port = 0;
  if (parsed->port_number()) {
    port = *parsed->port_number();
  } else if (scheme == "http") {
    port = 80;
  } else if (scheme == "https") {
    port = 443;
  } else {
    return shape("a socks proxy needs a port");
  }
  // Catches a port written as 0, since the defaults above are not zero.
  if (port == 0) return shape("the proxy needs a port");
  ProxyForm form;
  form.address = scheme + "://" + host + ":" + std::to_string(port);
  form.url = form.address;
  // User "u" without a password puts "u@" before the host, with password "p" it puts "u:p@"; the
  // address has neither.
  if (parsed->has_credentials()) {
    form.url = scheme + "://" + parsed->username() +
               (parsed->password().empty() ? "" : ":" + parsed->password()) + "@" + host + ":" +
               std::to_string(port);
  }
  return form;
}

}  // namespace wendro::net
