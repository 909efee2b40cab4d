/*
 * Gives the text of one pattern component the form the URL parser would give it. Most functions
 * take a fresh dummy URL, prepare the piece they need, run a setter or one parser state on it and
 * read the piece back, so calls share no state. The protocol is parsed within a whole URL instead,
 * and IPv6 text is only checked character by character.
 */
#include "wendro/url/url_pattern_canonicalize.h"

#include "wendro/url/percent_encode.h"
#include "wendro/url/url_parser.h"

namespace wendro::url::pattern {
namespace {

UrlPatternError url_error(std::string_view what, std::string_view value) {
  return {UrlPatternErrorKind::Url,
          "invalid " + std::string(what) + " \"" + std::string(value) + "\" in a URL pattern"};
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  // An empty component is valid in a pattern, but "://dummy.invalid/" has no scheme to parse, so
  // it returns before the parse.
  if (value.empty()) return std::string();
  auto url = parse_url(std::string(value) + "://dummy.invalid/");
  if (!url) return url_error("protocol", value);
  return url->scheme();
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  UrlParser::set_username(url, value);
  return UrlParser::raw_username(url);
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  UrlParser::set_password(url, value);
  return UrlParser::raw_password(url);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  if (!UrlParser::parse_into(value, url, ParserState::kHostname)) {
    return url_error("hostname", value);
  }
  return url.hostname();
}

// Runs no parser, so an incomplete piece such as "[FE80:" passes and becomes "[fe80:". A dot or a
// "g" is refused.
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return url_error("IPv6 hostname", value);
    }
    result += ascii_lower(c);
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  // Without a protocol no port is any scheme's default, so "443" stays "443"; the
  // pattern's own default-port rule has dealt with the protocol it names.
  UrlParser::set_scheme(url, protocol ? std::string(*protocol) : std::string());
  if (!UrlParser::parse_into(value, url, ParserState::kPort)) return url_error("port", value);
  return url.port();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // Keeps the parser from adding a slash of its own to a piece such as "bar", which is parsed as
  // "/-bar" and cut back to "bar". The "-" stops a leading ".." from being taken as a dot segment.
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = UrlParser::dummy_url();
  UrlParser::clear_path(url);
  if (!UrlParser::parse_into(modified, url, ParserState::kPathStart)) {
    return url_error("pathname", value);
  }
  std::string result = url.pathname();
  // Dot segments can remove the added "-" too: "a/.." is parsed as "/-a/.." and leaves "/", too
  // short for substr(2).
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  UrlParser::set_opaque_path(url, "");
  if (!UrlParser::parse_into(value, url, ParserState::kOpaquePath)) {
    return url_error("pathname", value);
  }
  return url.pathname();
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  // The query must be present, though empty, because the query state appends to it.
  UrlParser::set_query(url, "");
  if (!UrlParser::parse_into(value, url, ParserState::kQuery)) return url_error("search", value);
  return UrlParser::raw_query(url).value_or("");
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = UrlParser::dummy_url();
  UrlParser::set_fragment(url, "");
  if (!UrlParser::parse_into(value, url, ParserState::kFragment)) return url_error("hash", value);
  return UrlParser::raw_fragment(url).value_or("");
}

}  // namespace wendro::url::pattern
