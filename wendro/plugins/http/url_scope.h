// The HTTP plug-in's URL scope: the entries of the admitted grants' command scopes,
// compiled as URL patterns, and the test a request URL passes before it is sent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/acl/access_control.h"
#include "wendro/core/result.h"
#include "wendro/url/url_pattern.h"

namespace wendro::plugins::http {

// One scope entry in the plug-in's form: a compiled URL pattern.
struct UrlScopeEntry {
  std::shared_ptr<const url::UrlPattern> pattern;
};

// Converts a scope value: a text, or an object whose "url" member is a text. A text that
// does not compile fails with "`{}` is not a valid URL pattern: {}".
Result<UrlScopeEntry> url_scope_entry(const nlohmann::json& value);

// "url not allowed on the configured scope: {}"
std::string url_not_allowed_text(std::string_view url);

// Deny before allow: refused when a deny entry matches, admitted when an allow entry
// matches, refused otherwise. A pattern test that cannot be completed (the regular-expression
// engine's limits) counts as no match for an allow entry and as a match for a deny entry.
Status check_url(const acl::ScopeEntries<UrlScopeEntry>& scope, std::string_view url);

}  // namespace wendro::plugins::http
