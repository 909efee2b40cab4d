// The basic URL parser with its states, for the URL module and the URL pattern's
// component canonicalization (which runs single states on a dummy URL).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/url/url.h"

namespace wendro::url {

enum class ParserState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);
  // Runs the parser over `input` on an existing URL, starting in `state_override`.
  static Status parse_into(std::string_view input, Url& url, ParserState state_override);

  // "https://dummy.invalid/", the URL pattern's stand-in for component canonicalization.
  static Url dummy_url();
  static void set_scheme(Url& url, std::string scheme) { url.scheme_ = std::move(scheme); }
  static void set_username(Url& url, std::string_view value);
  static void set_password(Url& url, std::string_view value);
  static void clear_path(Url& url);
  static void set_opaque_path(Url& url, std::string path);
  static void set_query(Url& url, std::optional<std::string> q) { url.query_ = std::move(q); }
  static void set_fragment(Url& url, std::optional<std::string> f) { url.fragment_ = std::move(f); }
  static const std::string& raw_username(const Url& url) { return url.username_; }
  static const std::string& raw_password(const Url& url) { return url.password_; }
  static const std::optional<std::string>& raw_query(const Url& url) { return url.query_; }
  static const std::optional<std::string>& raw_fragment(const Url& url) { return url.fragment_; }
};

}  // namespace wendro::url
