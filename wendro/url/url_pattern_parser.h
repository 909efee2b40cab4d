// URL Pattern pattern strings: parsing into parts, and turning parts into a
// regular expression or back into a normalized pattern string.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/url/url_pattern.h"

namespace wendro::url::pattern {

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;     // one ASCII code point or empty
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Validates and encodes a fixed piece of text of one component.
using EncodingCallback = std::function<Result<std::string, UrlPatternError>(std::string_view)>;

Result<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                const Options& options,
                                                                const EncodingCallback& encode);

struct RegexpAndNames {
  std::string regexp;  // JavaScript syntax, as the standard writes it
  std::vector<std::string> names;
};
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

}  // namespace wendro::url::pattern
