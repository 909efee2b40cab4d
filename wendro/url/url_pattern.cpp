/*
 * Compiles a URL pattern into eight component matchers and runs them against the eight component
 * texts of a URL. Both create overloads end in create_from_init, which merges in the base URL
 * through process_init, fills gaps with "*" and compiles each member. For matching, exec and
 * try_test parse the input into a Url, or exec canonicalizes an init through process_init, and the
 * texts are then compared one component at a time. The order from protocol to hash has to be the
 * same in each array here, because matchers, texts and results are paired by index.
 */
#include "wendro/url/url_pattern.h"

#include <array>

#include "wendro/url/url.h"
#include "wendro/url/url_parser.h"
#include "wendro/url/url_pattern_canonicalize.h"
#include "wendro/url/url_pattern_component.h"

namespace wendro::url {

using pattern::Component;

struct UrlPattern::Impl {
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// With kPattern, values are kept as written and parts of the base URL are escaped; with kUrl, they
// are plain values that get canonicalized at once.
enum class InitType { kPattern, kUrl };

UrlPatternError error(UrlPatternErrorKind kind, std::string text) {
  return UrlPatternError{kind, std::move(text)};
}

std::string_view strip_prefix(std::string_view v, char c) {
  if (!v.empty() && v.front() == c) v.remove_prefix(1);
  return v;
}

// A base URL is literal text, but inside a pattern a character such as '*' would act as syntax,
// hence the escape.
std::string base_string(std::string_view input, InitType type) {
  return type == InitType::kPattern ? pattern::escape_pattern_string(input) : std::string(input);
}

// In pattern text the slash may be escaped or open a group, so "\/a" and "{/a}" count as absolute
// too; for kUrl only a plain leading '/' does.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// The standard's "process a URLPatternInit"; the result holds only present members.
Result<UrlPatternInit, UrlPatternError> process_init(const UrlPatternInit& init, InitType type,
                                                     UrlPatternInit result) {
  // The base URL fills members of `result` first, then the values given in `init` overwrite them.
  // Protocol is handled before port and pathname, whose canonicalization depends on it.
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = parse_url(*init.base_url);
    if (!parsed) {
      return error(UrlPatternErrorKind::Url, "invalid base URL \"" + *init.base_url + "\"");
    }
    base_url = std::move(*parsed);
    const Url& b = *base_url;
    // A member is inherited only if `init` gives neither it nor a more general one. With only a
    // pathname given, protocol, hostname and port come from the base, but search and hash do not.
    if (!init.protocol) result.protocol = base_string(b.scheme(), type);
    // Credentials are inherited for kUrl only. A pattern built on a base URL with a username
    // leaves the member absent, and create_from_init then turns it into "*".
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = base_string(b.username(), type);
    }
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = base_string(b.password(), type);
    }
    if (!init.protocol && !init.hostname) result.hostname = base_string(b.hostname(), type);
    // Needs no escaping, since a serialized port is either empty or all digits.
    if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = base_string(b.pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      // The raw value has no leading "?", which search() would add.
      result.search = base_string(UrlParser::raw_query(b).value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = base_string(UrlParser::raw_fragment(b).value_or(""), type);
    }
  }
  const bool pattern_type = type == InitType::kPattern;
  if (init.protocol) {
    auto stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    // Pattern text may hold syntax, so it is not canonicalized here; create_from_init passes the
    // matching encoder to Component::compile instead. The members below follow the same split.
    if (pattern_type) {
      result.protocol = stripped;
    } else {
      auto c = pattern::canonicalize_protocol(stripped);
      if (!c) return c.error_value();
      result.protocol = *c;
    }
  }
  if (init.username) {
    if (pattern_type) {
      result.username = *init.username;
    } else {
      auto c = pattern::canonicalize_username(*init.username);
      if (!c) return c.error_value();
      result.username = *c;
    }
  }
  if (init.password) {
    if (pattern_type) {
      result.password = *init.password;
    } else {
      auto c = pattern::canonicalize_password(*init.password);
      if (!c) return c.error_value();
      result.password = *c;
    }
  }
  if (init.hostname) {
    if (pattern_type) {
      result.hostname = *init.hostname;
    } else {
      auto c = pattern::canonicalize_hostname(*init.hostname);
      if (!c) return c.error_value();
      result.hostname = *c;
    }
  }
  // Read only now, when the value may have come from `init`, the base URL or the initial `result`.
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    if (pattern_type) {
      result.port = *init.port;
    } else {
      auto c = pattern::canonicalize_port(*init.port, protocol);
      if (!c) return c.error_value();
      result.port = *c;
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: "c" on "/a/b"
    // gives "/a/c". With an opaque base path the text stays as given.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = base_string(base_url->pathname(), type);
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern_type) {
      result.pathname = pathname;
    } else {
      // An empty protocol is treated like a special one, so a pathname given alone goes through
      // the ordinary path rules.
      auto c = (is_special_scheme(protocol) || protocol.empty())
                   ? pattern::canonicalize_pathname(pathname)
                   : pattern::canonicalize_opaque_pathname(pathname);
      if (!c) return c.error_value();
      result.pathname = *c;
    }
  }
  if (init.search) {
    std::string_view stripped = strip_prefix(*init.search, '?');
    if (pattern_type) {
      result.search = std::string(stripped);
    } else {
      auto c = pattern::canonicalize_search(stripped);
      if (!c) return c.error_value();
      result.search = *c;
    }
  }
  if (init.hash) {
    std::string_view stripped = strip_prefix(*init.hash, '#');
    if (pattern_type) {
      result.hash = std::string(stripped);
    } else {
      auto c = pattern::canonicalize_hash(stripped);
      if (!c) return c.error_value();
      result.hash = *c;
    }
  }
  return result;
}

// Judges by the first two characters, because the encoder has to be chosen before the pattern is
// compiled. "[::1]" and "{[::1]}" both count, as does an escaped bracket.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Stops at the first member that fails to compile and drops the partly built Impl. The protocol
// has to be compiled before the pathname, whose encoder and options are chosen by asking the
// compiled protocol.
Result<UrlPattern, UrlPatternError> create_from_init(const UrlPatternInit& init,
                                                     UrlPatternOptions options) {
  auto processed = process_init(init, InitType::kPattern, UrlPatternInit{});
  if (!processed) return processed.error_value();
  UrlPatternInit& p = *processed;
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                       &p.search, &p.hash}) {
    // Only absent members become wildcards. An empty string stays empty and so asks for an empty
    // component.
    if (!*member) *member = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    auto port = default_port(*p.protocol);
    if (port && *p.port == std::to_string(*port)) p.port = "";
  }
  auto impl = std::make_shared<UrlPattern::Impl>();
  // Stores the component in `out` and returns an empty optional on success, so the calls below
  // treat a value as the failure, the reverse of a Result test.
  auto compile = [](const std::string& input, pattern::Canonical (*encode)(std::string_view),
                    const pattern::Options& o, Component& out) -> std::optional<UrlPatternError> {
    auto c = Component::compile(input, encode, o);
    if (!c) return c.error_value();
    out = std::move(*c);
    return std::nullopt;
  };
  const auto defaults = pattern::default_options();
  if (auto e = compile(*p.protocol, pattern::canonicalize_protocol, defaults, impl->protocol)) {
    return *e;
  }
  if (auto e = compile(*p.username, pattern::canonicalize_username, defaults, impl->username)) {
    return *e;
  }
  if (auto e = compile(*p.password, pattern::canonicalize_password, defaults, impl->password)) {
    return *e;
  }
  auto hostname_encode = hostname_pattern_is_ipv6(*p.hostname) ? pattern::canonicalize_ipv6_hostname
                                                               : pattern::canonicalize_hostname;
  if (auto e = compile(*p.hostname, hostname_encode, pattern::hostname_options(), impl->hostname)) {
    return *e;
  }
  // Wrapped because `encode` is a pointer to a function with one parameter, while
  // canonicalize_port is also called with a protocol; a lambda without captures converts to that
  // pointer.
  auto port_encode = [](std::string_view v) { return pattern::canonicalize_port(v); };
  if (auto e = compile(*p.port, port_encode, defaults, impl->port)) return *e;
  // ignore_case reaches only pathname, search and hash; the components compiled above do not see
  // it.
  auto compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // Asks the compiled matcher rather than the text, so a protocol pattern such as "http{s}?" also
  // gets the path rules of special schemes.
  if (pattern::protocol_component_matches_special_scheme(impl->protocol)) {
    auto path_options = pattern::pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (auto e =
            compile(*p.pathname, pattern::canonicalize_pathname, path_options, impl->pathname)) {
      return *e;
    }
  } else if (auto e = compile(*p.pathname, pattern::canonicalize_opaque_pathname, compile_options,
                              impl->pathname)) {
    return *e;
  }
  if (auto e = compile(*p.search, pattern::canonicalize_search, compile_options, impl->search)) {
    return *e;
  }
  if (auto e = compile(*p.hash, pattern::canonicalize_hash, compile_options, impl->hash)) {
    return *e;
  }
  UrlPattern result;
  result.impl_ = std::move(impl);
  return result;
}

// The eight component texts that a match compares.
struct MatchInput {
  // In the order of components_of, since match and all_match pair the two by index.
  std::array<std::string, 8> values;
};

// Expects one value in `groups` for each group name, in the same order, and moves the values out.
UrlPatternComponentResult component_result(const Component& component, const std::string& input,
                                           std::vector<std::optional<std::string>> groups) {
  UrlPatternComponentResult out;
  out.input = input;
  for (size_t i = 0; i < component.group_names().size(); ++i) {
    out.groups[component.group_names()[i]] = std::move(groups[i]);
  }
  return out;
}

// The components in the order of MatchInput's values.
std::array<const Component*, 8> components_of(const UrlPattern::Impl& impl) {
  // The pointers lead into `impl` and are valid only as long as it exists.
  return {&impl.protocol, &impl.username, &impl.password, &impl.hostname,
          &impl.port,     &impl.pathname, &impl.search,   &impl.hash};
}

// Has three outcomes: an error, an empty optional for no match, or a full result. The groups of
// all eight components are gathered first, so nothing is built for an input that fails on a later
// component.
Result<std::optional<UrlPatternResult>, UrlPatternError> match(const UrlPattern::Impl& impl,
                                                               const MatchInput& in) {
  const auto components = components_of(impl);
  std::array<std::vector<std::optional<std::string>>, 8> groups;
  for (size_t i = 0; i < 8; ++i) {
    auto r = components[i]->exec(in.values[i]);
    if (!r) return r.error_value();
    if (!r->has_value()) return std::optional<UrlPatternResult>();
    groups[i] = std::move(**r);
  }
  UrlPatternResult result;
  std::array<UrlPatternComponentResult*, 8> out = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  for (size_t i = 0; i < 8; ++i) {
    *out[i] = component_result(*components[i], in.values[i], std::move(groups[i]));
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

// Whether every component matches, stopping at the first that does not (or fails).
Result<bool, UrlPatternError> all_match(const UrlPattern::Impl& impl, const MatchInput& in) {
  // Calls matches() rather than exec(), so no groups are handed back. The Result returned early
  // holds either the component's error or false.
  const auto components = components_of(impl);
  for (size_t i = 0; i < 8; ++i) {
    auto r = components[i]->matches(in.values[i]);
    if (!r || !*r) return r;
  }
  return true;
}

// Uses bare values, without ":", "?" or "#", as the components are compiled without them. An
// absent query and an empty one both become "".
MatchInput input_of(const Url& url) {
  return MatchInput{{url.scheme(), UrlParser::raw_username(url), UrlParser::raw_password(url),
                     url.hostname(), url.port(), url.pathname(),
                     UrlParser::raw_query(url).value_or(""),
                     UrlParser::raw_fragment(url).value_or("")}};
}

}  // namespace

Result<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view pattern,
                                                       std::optional<std::string_view> base_url,
                                                       UrlPatternOptions options) {
  auto init = parse_constructor_string(pattern);
  if (!init) return init.error_value();
  // Tested before the base is copied into the init: a pattern such as "/a" has to take its
  // protocol from a base URL.
  if (!base_url && !init->protocol) {
    return error(UrlPatternErrorKind::BaseUrlRequired,
                 "a relative URL pattern needs a base URL: \"" + std::string(pattern) + "\"");
  }
  if (base_url) init->base_url = std::string(*base_url);
  return create_from_init(*init, options);
}

Result<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& init,
                                                       UrlPatternOptions options) {
  return create_from_init(init, options);
}

Result<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = parse_url(*base_url);
    // A base or input that does not parse counts as no match; errors come only from running the
    // matchers.
    if (!parsed) return std::optional<UrlPatternResult>();
    base = std::move(*parsed);
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  if (!url) return std::optional<UrlPatternResult>();
  return match(*impl_, input_of(*url));
}

Result<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  // An init has a base_url member of its own, so the separate argument is refused rather than
  // merged.
  if (base_url) {
    return error(UrlPatternErrorKind::BaseUrlWithInit,
                 "a base URL cannot be given together with URL components");
  }
  // Eight empty strings to start with ensure that each dereference below finds a value; a member
  // neither given nor inherited is matched as "".
  UrlPatternInit start{"", "", "", "", "", "", "", ""};
  auto applied = process_init(input, InitType::kUrl, start);
  // Input that cannot be canonicalized matches nothing.
  if (!applied) return std::optional<UrlPatternResult>();
  const UrlPatternInit& a = *applied;
  MatchInput in{{*a.protocol, *a.username, *a.password, *a.hostname, *a.port, *a.pathname,
                 *a.search, *a.hash}};
  return match(*impl_, in);
}

// Takes the same steps as exec on text but ends in all_match, for callers that need no groups.
Result<bool, UrlPatternError> UrlPattern::try_test(std::string_view input,
                                                   std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = parse_url(*base_url);
    if (!parsed) return false;
    base = std::move(*parsed);
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  if (!url) return false;
  return all_match(*impl_, input_of(*url));
}

// Reports a matching error as false; try_test keeps the two apart.
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  auto r = try_test(input, base_url);
  return r.ok() && *r;
}

// Goes through exec, so the groups are built and then discarded; an error counts as no match.
bool UrlPattern::test(const UrlPatternInit& input) const {
  auto r = exec(input);
  return r && r->has_value();
}

// This getter and the seven below read the compiled component, so a member that was not given to
// create still has a text.
const std::string& UrlPattern::protocol() const {
  return impl_->protocol.pattern_string();
}
const std::string& UrlPattern::username() const {
  return impl_->username.pattern_string();
}
const std::string& UrlPattern::password() const {
  return impl_->password.pattern_string();
}
const std::string& UrlPattern::hostname() const {
  return impl_->hostname.pattern_string();
}
const std::string& UrlPattern::port() const {
  return impl_->port.pattern_string();
}
const std::string& UrlPattern::pathname() const {
  return impl_->pathname.pattern_string();
}
const std::string& UrlPattern::search() const {
  return impl_->search.pattern_string();
}
const std::string& UrlPattern::hash() const {
  return impl_->hash.pattern_string();
}

// Pairs each expression with its ignore_case flag, since the flag can differ between components.
// Index 0 is the protocol and 7 the hash.
std::array<UrlPattern::JsRegexp, 8> UrlPattern::js_regexps() const {
  const Impl& p = *impl_;
  const Component* parts[] = {&p.protocol, &p.username, &p.password, &p.hostname,
                              &p.port,     &p.pathname, &p.search,   &p.hash};
  std::array<JsRegexp, 8> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = JsRegexp{parts[i]->js_regexp(), parts[i]->ignore_case()};
  }
  return out;
}

bool UrlPattern::has_regexp_groups() const {
  const Impl& p = *impl_;
  return p.protocol.has_regexp_groups() || p.username.has_regexp_groups() ||
         p.password.has_regexp_groups() || p.hostname.has_regexp_groups() ||
         p.port.has_regexp_groups() || p.pathname.has_regexp_groups() ||
         p.search.has_regexp_groups() || p.hash.has_regexp_groups();
}

}  // namespace wendro::url
