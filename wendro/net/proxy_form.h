// The forms of proxy URL the client is given from outside (a page's request, an update
// check's options): only proxies spoken over the network, http, https and socks URLs with a
// host and a port and nothing after them (libcurl reads a path after the host of a socks
// proxy as a Unix socket, and a name with escapes or a second "@" can be read two ways).
//
//   auto form = net::proxy_form(text);
//   if (!form) return reject(form.error_value().text);
//   request.proxy = net::Proxy{form->url, std::nullopt, {}};
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::net {

struct ProxyForm {
  std::string address;  // "scheme://host:port", the port written out
  std::string url;      // the same with any user name and password kept: what the client uses
};

struct ProxyFormFault {
  enum Kind { NotAUrl, Scheme, Shape } kind;
  std::string text;    // why: the URL parser's text, or the rule's words
  std::string scheme;  // for Scheme: the scheme that is not used
};

// The proxy rebuilt from what was read: a scheme's default port for http and https (socks
// proxies must name theirs), host and port only.
Result<ProxyForm, ProxyFormFault> proxy_form(std::string_view text);

}  // namespace wendro::net
