/*
 * Turns JSON scope values into entries and decides from them whether a page may open a URL.
 * Entries come out of the conversion with compiled patterns, so a bad pattern fails there and not
 * at the first URL. The decision compares program and pattern, and the answer without a match is
 * no.
 */
#include "wendro/plugins/opener/opener_scope.h"

namespace wendro::plugins {

Result<OpenerScopeEntry> opener_scope_entry(const nlohmann::json& value) {
  auto invalid = [&] { return make_error("invalid opener scope entry: " + value.dump()); };
  if (!value.is_object()) return invalid();
  OpenerScopeEntry entry;
  // A key that is present must hold a string, so {"url": null} fails while a missing "url" is
  // passed over.
  for (const char* key : {"url", "path"}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    if (!it->is_string()) return invalid();
    auto pattern = url::GlobPattern::compile(it->get<std::string>());
    if (!pattern) return make_error(pattern.error());
    (std::string_view(key) == "url" ? entry.url : entry.path) = std::move(*pattern);
  }
  if (!entry.url && !entry.path) return invalid();
  // A null "app" counts as absent.
  if (auto it = value.find("app"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return invalid();
    entry.app = it->get<std::string>();
  }
  return entry;
}

bool url_entry_matches(const OpenerScopeEntry& entry, const std::string& url,
                       const std::optional<std::string>& with) {
  if (!entry.url) return false;
  // Two empty optionals are equal, so an entry without "app" does not match a call naming a
  // program, in deny lists too.
  if (entry.app != with) return false;
  return entry.url->matches(url, url::opener_scope_glob_options());
}

bool url_allowed(const std::vector<OpenerScopeEntry>& allow,
                 const std::vector<OpenerScopeEntry>& deny, const std::string& url,
                 const std::optional<std::string>& with) {
  for (const auto& entry : deny)
    if (url_entry_matches(entry, url, with)) return false;
  for (const auto& entry : allow)
    if (url_entry_matches(entry, url, with)) return true;
  return false;
}

std::string url_refusal_text(const std::string& url, const std::optional<std::string>& with) {
  return "Not allowed to open url " + url + (with ? " with " + *with : "");
}

}  // namespace wendro::plugins
