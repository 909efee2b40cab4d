// One compiled component of a URL pattern: its pattern string, regular expression
// and group names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/url/url_pattern.h"
#include "wendro/url/url_pattern_parser.h"

struct pcre2_real_code_8;

namespace wendro::url::pattern {

class Component {
 public:
  const std::string& pattern_string() const { return pattern_string_; }
  const std::vector<std::string>& group_names() const { return group_names_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }
  // The regular expression in JavaScript's syntax, as the standard generates it, and
  // whether it ignores case; empty for a lone "*", which matches everything.
  const std::string& js_regexp() const { return js_regexp_; }
  bool ignore_case() const { return ignore_case_; }

  // The captured groups 1..n when `input` matches (std::nullopt for groups that
  // took part in no match), std::nullopt when it does not match; an error (kind Match)
  // when the match could not be completed within the engine's limits.
  Result<std::optional<std::vector<std::optional<std::string>>>, UrlPatternError> exec(
      std::string_view input) const;
  Result<bool, UrlPatternError> matches(std::string_view input) const;

  static Result<Component, UrlPatternError> compile(std::string_view input,
                                                    const EncodingCallback& encode,
                                                    const Options& options);

 private:
  std::string pattern_string_;
  std::shared_ptr<pcre2_real_code_8> regexp_;
  std::vector<std::string> group_names_;
  bool has_regexp_groups_ = false;
  bool matches_everything_ = false;  // the pattern is a lone "*"
  std::string js_regexp_;
  bool ignore_case_ = false;
};

bool protocol_component_matches_special_scheme(const Component& protocol);

// Rewrites a regular expression of JavaScript's Unicode syntax into PCRE2's. Syntax
// that JavaScript refuses but PCRE2 would take (e.g. "(?R)", "\\H") is an error.
Result<std::string> translate_js_regexp(std::string_view js);

}  // namespace wendro::url::pattern
