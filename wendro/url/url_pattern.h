// URL Pattern standard: constructor strings, init dictionaries, test and exec.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::url {

enum class UrlPatternErrorKind {
  BaseUrlRequired,  // a relative constructor string without a base URL
  BaseUrlWithInit,  // a base URL given together with an init dictionary
  Tokenizer,        // tokenizer stopped (reason and position in the text)
  Parser,           // pattern syntax error in a component
  Url,              // a fixed part of a component is not a valid URL part
  RegExp,           // the generated regular expression was refused
  Match,            // a match could not be completed within the engine's limits
};

struct UrlPatternError {
  UrlPatternErrorKind kind;
  std::string text;
};

// The standard's URLPatternInit: every member optional; absent differs from empty.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// One component of an exec() result: the matched input and its named groups
// (std::nullopt for a group that took part in no match).
struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  static Result<UrlPattern, UrlPatternError> create(std::string_view pattern,
                                                    std::optional<std::string_view> base_url,
                                                    UrlPatternOptions options = {});
  static Result<UrlPattern, UrlPatternError> create(const UrlPatternInit& init,
                                                    UrlPatternOptions options = {});

  // Failures to read the input (e.g. a base URL with an init) count as no match, and so
  // does a match that could not be completed: right for entries that admit.
  bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
  bool test(const UrlPatternInit& input) const;
  // As test(), but a match that could not be completed (the regular-expression engine ran
  // out of its limits even after its retries) is an error. An entry that refuses must
  // refuse such an input rather than let it through.
  Result<bool, UrlPatternError> try_test(std::string_view input,
                                         std::optional<std::string_view> base_url = {}) const;

  // std::nullopt when the input does not match; an error when the input is refused
  // (a base URL given with an init) or the match could not be completed.
  Result<std::optional<UrlPatternResult>, UrlPatternError> exec(
      std::string_view input, std::optional<std::string_view> base_url = {}) const;
  Result<std::optional<UrlPatternResult>, UrlPatternError> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = {}) const;

  // The pattern text of each component, as the standard's getters give them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  // Each component's regular expression in JavaScript's syntax (empty for a component
  // that matches everything) and whether it ignores case, in the order protocol,
  // username, password, hostname, port, pathname, search, hash. A page can test its own
  // address's parts against them with `new RegExp(source, ignore_case ? "ui" : "u")`.
  struct JsRegexp {
    std::string source;
    bool ignore_case = false;
  };
  std::array<JsRegexp, 8> js_regexps() const;

  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// Parse a constructor string (lenient tokenizer) into an init, as the standard
// does inside the URLPattern constructor, without compiling it.
Result<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

}  // namespace wendro::url
