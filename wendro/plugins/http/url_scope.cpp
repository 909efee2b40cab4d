/*
 * Turns scope values into compiled URL patterns and decides with them whether a URL may be
 * requested. Compiling happens once, in url_scope_entry, so check_url only runs patterns. Its
 * refusal has the same text whichever list decided.
 */
#include "wendro/plugins/http/url_scope.h"

#include "wendro/url/remote_origin_pattern.h"

namespace wendro::plugins::http {

namespace {
std::string invalid_pattern_text(std::string_view text, std::string_view reason) {
  return "`" + std::string(text) + "` is not a valid URL pattern: " + std::string(reason);
}
}  // namespace

Result<UrlScopeEntry> url_scope_entry(const nlohmann::json& value) {
  // Points at `value` itself or at its "url" member, so both forms go through the same checks
  // below without a copy.
  const nlohmann::json* text = &value;
  if (value.is_object()) {
    auto it = value.find("url");
    if (it == value.end())
      return make_error(invalid_pattern_text(value.dump(), "no \"url\" member"));
    text = &*it;
  }
  if (!text->is_string()) return make_error(invalid_pattern_text(value.dump(), "not a text"));
  const std::string& pattern_text = text->get_ref<const std::string&>();
  auto compiled = url::parse_http_scope_pattern(pattern_text);
  if (!compiled) return make_error(invalid_pattern_text(pattern_text, compiled.error_value().text));
  return UrlScopeEntry{std::make_shared<const url::UrlPattern>(std::move(*compiled))};
}

std::string url_not_allowed_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

Status check_url(const acl::ScopeEntries<UrlScopeEntry>& scope, std::string_view url) {
  for (const UrlScopeEntry& entry : scope.deny) {
    if (!entry.pattern) continue;
    // A deny entry that cannot tell whether the URL matches refuses it.
    auto denied = entry.pattern->try_test(url);
    if (!denied.ok() || *denied) return make_error(url_not_allowed_text(url));
  }
  for (const UrlScopeEntry& entry : scope.allow) {
    if (entry.pattern && entry.pattern->test(url)) return {};
  }
  // Reached when no allow entry matched, so an empty allow list refuses every URL.
  return make_error(url_not_allowed_text(url));
}

}  // namespace wendro::plugins::http
