/*
 * Splits a pattern string into typed tokens, each with its text and its start. The input is
 * decoded to code points first, so positions count code points and not bytes, and token text is
 * encoded back to UTF-8. One loop reads from the current token's start, and adding a token moves
 * that start forward. Malformed syntax either ends the run with an error or becomes an
 * invalid-character token, depending on the policy. The list closes with an end token, which the
 * parsers use to stop.
 */
#include "wendro/url/url_pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "wendro/core/utf8.h"
#include "wendro/url/percent_encode.h"

namespace wendro::url::pattern {

std::u32string to_code_points(std::string_view utf8) {
  const std::string valid = utf8_lossy(utf8);
  std::u32string out;
  // The byte count is enough room, since a code point takes at least one byte.
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    // The text is valid now; a sequence that were not would not stop the loop.
    const Utf8Sequence seq = read_utf8_sequence(std::string_view(valid).substr(i));
    out.push_back(seq.length ? seq.code_point : U'\uFFFD');
    i += seq.length ? seq.length : 1;
  }
  return out;
}

// Writes one to four bytes by the size of the code point; U+00E9, for example, becomes C3 A9.
std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// Digits may continue a name but not start one, so the ":8080" of a port is not a group. The two
// joiners, U+200C and U+200D, are likewise allowed only after the first code point.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  if (c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

// Views the input without owning it, so the input must outlive the tokenizer; the tokens hold
// their own text.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>, UrlPatternError> run();

 private:
  // The caller must have checked that a code point is left.
  void get_next_code_point() { code_point_ = input_[next_index_++]; }
  void seek_and_get_next_code_point(size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // The token's start is `index_`, while its value may begin later: ":id" at position 1 has index
  // 1 and value "id". The next token starts at `next_position`.
  void add_token(TokenType type, size_t next_position, size_t value_position, size_t length) {
    tokens_.push_back({type, index_, to_utf8(input_.substr(value_position, length))});
    index_ = next_position;
  }
  void add_token(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token(TokenType type) { add_token(type, next_index_, index_); }
  // False when the policy is strict: the caller stops with `error_`.
  bool tokenizing_error(size_t next_position, size_t value_position, const char* why) {
    // `index_` is still the start of the faulty construct here, so that is the position reported.
    if (policy_ == TokenizePolicy::kStrict) {
      error_ = std::string(why) + " at position " + std::to_string(index_);
      return false;
    }
    // Adding the token also moves `index_` forward, so the loop in run() goes on after the bad
    // piece.
    add_token(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // `index_` is where the current token starts; `next_index_` is one past the code point read
  // last, and may run ahead while looking for the token's end.
  size_t index_ = 0, next_index_ = 0;
  char32_t code_point_ = 0;
  std::string error_;
};

Result<std::vector<Token>, UrlPatternError> Tokenizer::run() {
  auto fail = [this]() {
    return UrlPatternError{UrlPatternErrorKind::Tokenizer, "invalid pattern: " + error_};
  };
  const size_t length = input_.size();
  while (index_ < length) {
    seek_and_get_next_code_point(index_);
    if (code_point_ == '*') {
      add_token(TokenType::kAsterisk);
      continue;
    }
    if (code_point_ == '+' || code_point_ == '?') {
      add_token(TokenType::kOtherModifier);
      continue;
    }
    if (code_point_ == '\\') {
      // There is nothing left to escape, and reading on would leave the input.
      if (index_ == length - 1) {
        if (!tokenizing_error(next_index_, index_, "a trailing backslash")) return fail();
        continue;
      }
      size_t escaped_index = next_index_;
      get_next_code_point();
      // The value leaves out the backslash, but the token's start is still the backslash.
      add_token(TokenType::kEscapedChar, next_index_, escaped_index);
      continue;
    }
    if (code_point_ == '{') {
      add_token(TokenType::kOpen);
      continue;
    }
    if (code_point_ == '}') {
      add_token(TokenType::kClose);
      continue;
    }
    if (code_point_ == ':') {
      size_t name_position = next_index_;
      const size_t name_start = name_position;
      while (name_position < length) {
        seek_and_get_next_code_point(name_position);
        // The code point that ends the name has been read already, so `name_position`, not
        // `next_index_`, marks the end.
        if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
        name_position = next_index_;
      }
      if (name_position <= name_start) {
        // Under the lenient policy just the ":" becomes a token, and the text after it is read as
        // usual.
        if (!tokenizing_error(name_start, index_, "a group without a name")) return fail();
        continue;
      }
      add_token(TokenType::kName, name_position, name_start);
      continue;
    }
    if (code_point_ == '(') {
      // Counts open parentheses, so that the ")" of an inner "(?:...)" does not end the
      // expression.
      int depth = 1;
      size_t regexp_position = next_index_;
      const size_t regexp_start = regexp_position;
      bool error = false;
      const char* why = "";
      while (regexp_position < length) {
        seek_and_get_next_code_point(regexp_position);
        if (code_point_ >= 0x80) {
          why = "a non-ASCII code point in a regular expression";
          error = true;
          break;
        }
        if (regexp_position == regexp_start && code_point_ == '?') {
          why = "a regular expression that starts with \"?\"";
          error = true;
          break;
        }
        if (code_point_ == '\\') {
          if (regexp_position == length - 1) {
            why = "a trailing backslash in a regular expression";
            error = true;
            break;
          }
          // Steps over the escaped code point as well, so "\)" closes nothing and "\(" opens
          // nothing.
          get_next_code_point();
          if (code_point_ >= 0x80) {
            why = "a non-ASCII code point in a regular expression";
            error = true;
            break;
          }
          regexp_position = next_index_;
          continue;
        }
        if (code_point_ == ')') {
          if (--depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == '(') {
          ++depth;
          if (regexp_position == length - 1) {
            why = "an unclosed group in a regular expression";
            error = true;
            break;
          }
          // Looks one code point ahead to require "(?", then steps back so that the "?" is scanned
          // in the next round.
          size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != '?') {
            why = "a capturing group inside a regular expression";
            error = true;
            break;
          }
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      if (error) {
        // Leniently, the "(" alone becomes an invalid token and scanning resumes right after it,
        // so the rest can still yield delimiters.
        if (!tokenizing_error(regexp_start, index_, why)) return fail();
        continue;
      }
      // The input ran out before the matching ")".
      if (depth != 0) {
        if (!tokenizing_error(regexp_start, index_, "an unclosed regular expression")) {
          return fail();
        }
        continue;
      }
      // Leaves out the closing ")": "(\d+)" at position 0 has start 1 and end 5, so the length is
      // 3.
      size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!tokenizing_error(regexp_start, index_, "an empty regular expression")) return fail();
        continue;
      }
      add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    add_token(TokenType::kChar);
  }
  // Its position is the input's length and its value is empty, so a slice up to this token reaches
  // the end of the text.
  add_token(TokenType::kEnd, index_, index_);
  return std::move(tokens_);
}

}  // namespace

// The input has to last only for this call, so a temporary string will do.
Result<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input,
                                                     TokenizePolicy policy) {
  Tokenizer tokenizer(input, policy);
  return tokenizer.run();
}

}  // namespace wendro::url::pattern
