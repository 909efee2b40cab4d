// Canonicalization of URL pattern component text, by the URL parser's own rules
// run on a stand-in URL. Failures are errors of kind Url.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/url/url_pattern.h"

namespace wendro::url::pattern {

using Canonical = Result<std::string, UrlPatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value,
                            std::optional<std::string_view> protocol = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace wendro::url::pattern
