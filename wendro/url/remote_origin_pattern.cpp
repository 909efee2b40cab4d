#include "wendro/url/remote_origin_pattern.h"

namespace wendro::url {
namespace {

// Parses a constructor string without a base URL and completes it: a host without a
// port takes the scheme's default port (done by the constructor-string parse), an
// absent or empty search or hash becomes "*", and an absent, empty or "/" pathname
// becomes "*".
Result<UrlPattern, UrlPatternError> parse_completed_pattern(std::string_view text) {
  auto init = parse_constructor_string(text);
  if (!init) return init.error_value();
  if (init->hostname && !init->port) init->port = "";
  if (!init->protocol) {
    return UrlPatternError{
        UrlPatternErrorKind::BaseUrlRequired,
        "a relative URL pattern needs a base URL: \"" + std::string(text) + "\""};
  }
  init->base_url.reset();
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return UrlPattern::create(*init);
}

}  // namespace

Result<RemoteOriginPattern, UrlPatternError> parse_remote_origin_pattern(std::string_view text) {
  auto compiled = parse_completed_pattern(text);
  if (!compiled) return compiled.error_value();
  return RemoteOriginPattern{std::make_shared<const UrlPattern>(std::move(*compiled)),
                             std::string(text)};
}

Result<UrlPattern, UrlPatternError> parse_http_scope_pattern(std::string_view text) {
  return parse_completed_pattern(text);
}

}  // namespace wendro::url
