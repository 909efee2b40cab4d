#include "wendro/app/granted_pages.h"

#include "wendro/page/script_template.h"

namespace wendro::app {

namespace {

using page::js_string;

// The parts of a URL object `u`, in the order of UrlPattern::js_regexps(), as the URL
// pattern standard takes them from a URL: the scheme without ":", the query without "?",
// the fragment without "#".
constexpr const char* kUrlParts[] = {
    "u.protocol.slice(0, -1)", "u.username",     "u.password", "u.hostname", "u.port", "u.pathname",
    "u.search.slice(1)",       "u.hash.slice(1)"};

std::string local_condition(const url::Url& base) {
  std::string out = "(u.protocol === ";
  out += js_string(std::string(acl::kBuiltinScheme) + ":");
  out += " && u.hostname === ";
  out += js_string(acl::kBuiltinHost);
  out += ") || (u.protocol === ";
  out += js_string(base.scheme() + ":");
  out += " && u.hostname === ";
  out += js_string(base.hostname());
  out += " && u.port === ";
  out += js_string(base.port());
  out += ")";
  return out;
}

std::string remote_condition(const url::UrlPattern& pattern) {
  std::string out;
  const auto regexps = pattern.js_regexps();
  for (std::size_t i = 0; i < regexps.size(); ++i) {
    if (regexps[i].source.empty()) continue;  // matches everything
    if (!out.empty()) out += " && ";
    out += "new RegExp(";
    out += js_string(regexps[i].source);
    out += regexps[i].ignore_case ? ", \"ui\")" : ", \"u\")";
    out += ".test(";
    out += kUrlParts[i];
    out += ")";
  }
  return out.empty() ? "true" : "(" + out + ")";
}

}  // namespace

std::string granted_page_condition(const acl::AccessControl& access, std::string_view window_label,
                                   std::string_view webview_label) {
  std::string tests;
  for (const acl::GrantOrigin& origin : access.granted_origins(window_label, webview_label)) {
    std::string test;
    if (origin.kind == acl::OriginKind::Local) {
      test = local_condition(access.base_url());
    } else if (origin.remote && origin.remote->pattern) {
      test = remote_condition(*origin.remote->pattern);
    } else {
      continue;
    }
    if (!tests.empty()) tests += " || ";
    tests += test;
  }
  if (tests.empty()) return "false";
  // The page's own address, read before any of the page's scripts has run.
  return "(function (u) { return " + tests + "; })(new URL(location.href))";
}

}  // namespace wendro::app
