// A page's request for "fetch": the clientConfig read into the request the HTTP client
// sends. A config that is read must not be able to add header lines or break the request
// line: the method and every header name are tokens, no value carries CR, LF or NUL. A
// proxy the page names is used only as "scheme://[user info@]host:port": nothing after the
// port (libcurl reads a path as a Unix socket).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/page_json.h"
#include "wendro/plugins/http/client_config.h"
#include "wendro/plugins/http/proxy_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Any text as a header value given by a page.
  if (auto bytes = wendro::net::header_value_bytes(text); bytes.ok()) {
    FUZZ_CHECK(bytes->find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    FUZZ_CHECK(bytes->size() <= text.size());
  }
  auto body = wendro::ipc::parse_page_json(text);
  if (!body.ok()) return 0;
  auto config = wendro::plugins::http::read_client_config(*body);
  if (!config.ok()) {
    FUZZ_CHECK(!config.error().empty());
    return 0;
  }
  const wendro::net::Request& request = config->request;
  FUZZ_CHECK(wendro::net::check_header_name(request.method).ok());
  for (const auto& [name, value] : request.headers) {
    FUZZ_CHECK(wendro::net::check_header_name(name).ok());
    FUZZ_CHECK(value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  }
  if (config->proxy) {
    static const auto scope = [] {
      wendro::acl::ScopeEntries<wendro::plugins::http::UrlScopeEntry> s;
      for (const char* text : {"https://**", "http://localhost:3000/**", "socks5h://*:1080"}) {
        s.allow.push_back(*wendro::plugins::http::url_scope_entry(nlohmann::json(text)));
      }
      return s;
    }();
    for (const auto* named : {&config->proxy->all, &config->proxy->http, &config->proxy->https}) {
      if (!*named) continue;
      auto admitted = wendro::plugins::http::admit_page_proxy(**named, scope);
      if (!admitted.ok()) continue;
      const std::string& url = admitted->url;
      const auto authority = url.find("://");
      FUZZ_CHECK(authority != std::string::npos);
      FUZZ_CHECK(url.find_first_of("/?#\\", authority + 3) == std::string::npos);
      FUZZ_CHECK(
          url.find(':', url.rfind('@') == std::string::npos ? authority + 3 : url.rfind('@')) !=
          std::string::npos);
    }
  }
  if (request.max_redirections) FUZZ_CHECK(*request.max_redirections >= 0);
  if (request.connect_timeout) FUZZ_CHECK(request.connect_timeout->count() >= 0);
  return 0;
}
