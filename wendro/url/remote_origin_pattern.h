// The hosted application's origin as a compiled URL pattern, shared by every grant copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "wendro/url/url_pattern.h"

namespace wendro::url {

struct RemoteOriginPattern {
  std::shared_ptr<const UrlPattern> pattern;  // compiled once per call; copies share it
  std::string text;                           // the text it was built from
};

// Parses a constructor string, completes port/search/hash/pathname and compiles it.
Result<RemoteOriginPattern, UrlPatternError> parse_remote_origin_pattern(std::string_view text);

// The HTTP plug-in's URL scope entries: the same completion as the remote origin
// (a host without a port takes the scheme's default port; an absent or empty search
// or hash, and an absent, empty or "/" pathname, match anything).
Result<UrlPattern, UrlPatternError> parse_http_scope_pattern(std::string_view text);

}  // namespace wendro::url
