/*
 * Admits a proxy named by a page: brings its URL into a usable form, tests that form's address
 * against the URL scope, then puts the rebuilt URL in place of the page's text.
 */
#include "wendro/plugins/http/proxy_rule.h"

#include "wendro/net/proxy_form.h"
#include "wendro/url/url.h"

namespace wendro::plugins::http {

Result<net::Proxy> admit_page_proxy(const net::Proxy& named,
                                    const acl::ScopeEntries<UrlScopeEntry>& scope) {
  auto form = net::proxy_form(named.url);
  if (!form) return make_error("unusable proxy " + named.url + ": " + form.error());
  // Tested as the page would ask for the proxy's own address.
  auto as_request = url::parse_url(form->address + "/");
  if (!as_request || !check_url(scope, as_request->href())) {
    return make_error("proxy not allowed on the configured scope: " + named.url);
  }
  // The copy keeps the other fields as the page gave them.
  net::Proxy admitted = named;
  admitted.url = std::move(form->url);
  return admitted;
}

}  // namespace wendro::plugins::http
