// The URL Pattern tokenizer: splits a pattern string into tokens (strict or lenient).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/url/url_pattern.h"

namespace wendro::url::pattern {

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type = TokenType::kInvalidChar;
  size_t index = 0;   // code point position of the token in the input
  std::string value;  // UTF-8
};

enum class TokenizePolicy { kStrict, kLenient };

// Strict: the first malformed piece is an error. Lenient: it becomes an invalid-char token.
Result<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input,
                                                     TokenizePolicy policy);

bool is_valid_name_code_point(char32_t c, bool first);

std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);

}  // namespace wendro::url::pattern
