// The opener's scope: which URLs (and with which program) pages may open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/url/glob.h"

namespace wendro::plugins {

// One scope entry: {"url": pattern} or {"path": pattern}, with an optional "app": the
// program the entry admits (absent: only calls that name no program).
struct OpenerScopeEntry {
  std::optional<url::GlobPattern> url;
  std::optional<url::GlobPattern> path;
  std::optional<std::string> app;
};

// Converts one scope value; a value of another shape fails with a text naming it.
Result<OpenerScopeEntry> opener_scope_entry(const nlohmann::json& value);

// Whether `entry` admits opening `url` with `with`: its URL pattern matches the whole text
// (case-sensitive, "*" also matching "/") and its program rule matches `with`.
bool url_entry_matches(const OpenerScopeEntry& entry, const std::string& url,
                       const std::optional<std::string>& with);

// Deny entries first, then allow entries, in order.
bool url_allowed(const std::vector<OpenerScopeEntry>& allow,
                 const std::vector<OpenerScopeEntry>& deny, const std::string& url,
                 const std::optional<std::string>& with);

// "Not allowed to open url {url}" and, when a program was named, " with {with}".
std::string url_refusal_text(const std::string& url, const std::optional<std::string>& with);

}  // namespace wendro::plugins
