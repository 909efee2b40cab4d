// Which proxy a page may send its request through.
//
// A proxy that a page names is a place the request connects to, so it must be a place the
// page could have asked for itself: its URL (scheme, host and port) is tested against the
// same URL scope as the request. Only the forms of net/proxy_form.h are used.
#pragma once

#include <string>
#include <string_view>

#include "wendro/acl/access_control.h"
#include "wendro/core/result.h"
#include "wendro/net/request.h"
#include "wendro/plugins/http/url_scope.h"

namespace wendro::plugins::http {

// The proxy as the client is to use it, rebuilt from what was tested: "scheme://host:port"
// with the port written out (a scheme's default for http and https; socks proxies must
// name theirs), any user name and password kept. Refused: "unusable proxy {}: ..." for a
// form that is not used, "proxy not allowed on the configured scope: {}" for one outside
// the scope (the proxy as the page gave it). Nothing has been connected to either way.
Result<net::Proxy> admit_page_proxy(const net::Proxy& named,
                                    const acl::ScopeEntries<UrlScopeEntry>& scope);

}  // namespace wendro::plugins::http
