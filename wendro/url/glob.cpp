#include "wendro/url/glob.h"

#include <variant>

namespace wendro::url {
namespace {

constexpr const char* kWildcardError = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kRecursiveError = "recursive wildcards must form a single path component";
constexpr const char* kRangeError = "invalid range pattern";

// Decodes UTF-8 into code points; a byte that starts no valid sequence stands for itself.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (int k = 1; ok && k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (!ok) {
      out.push_back(b);
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

bool is_ascii(char32_t c) {
  return c < 0x80;
}
char32_t lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool chars_eq(char32_t a, char32_t b, bool case_sensitive) {
  if (!case_sensitive && is_ascii(a) && is_ascii(b)) return lower(a) == lower(b);
  return a == b;
}

struct CharRange {
  char32_t first, last;  // first == last for a single character
};

}  // namespace

struct GlobPattern::Token {
  enum Kind { kChar, kAnyChar, kAnySequence, kAnyRecursiveSequence, kAnyWithin, kAnyExcept };
  Kind kind;
  char32_t c = 0;
  std::vector<CharRange> set;
};

namespace {

using Token = GlobPattern::Token;

std::vector<CharRange> parse_set(const std::u32string& s, size_t from, size_t to) {
  std::vector<CharRange> set;
  for (size_t i = from; i < to;) {
    if (i + 3 <= to && s[i + 1] == '-') {
      set.push_back({s[i], s[i + 2]});
      i += 3;
    } else {
      set.push_back({s[i], s[i]});
      ++i;
    }
  }
  return set;
}

bool in_set(const std::vector<CharRange>& set, char32_t c, bool case_sensitive) {
  for (const auto& r : set) {
    if (r.first == r.last) {
      if (chars_eq(c, r.first, case_sensitive)) return true;
      continue;
    }
    // Letter ranges (both ends letters) also match the other case when asked to.
    if (!case_sensitive && is_ascii(c) && is_ascii_letter(r.first) && is_ascii_letter(r.last)) {
      char32_t lc = lower(c);
      if (lc >= lower(r.first) && lc <= lower(r.last)) return true;
    }
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

enum class MatchResult { kMatch, kSubPatternDoesntMatch, kEntirePatternDoesntMatch };

class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, const std::u32string& text, const GlobOptions& o)
      : tokens_(tokens), text_(text), o_(o) {}

  MatchResult match_from(bool follows_separator, size_t pos, size_t ti) const {
    for (; ti < tokens_.size(); ++ti) {
      const Token& token = tokens_[ti];
      if (token.kind == Token::kAnySequence || token.kind == Token::kAnyRecursiveSequence) {
        auto m = match_from(follows_separator, pos, ti + 1);
        if (m != MatchResult::kSubPatternDoesntMatch) return m;
        while (pos < text_.size()) {
          char32_t c = text_[pos++];
          if (follows_separator && o_.require_literal_leading_dot && c == '.') {
            return MatchResult::kSubPatternDoesntMatch;
          }
          follows_separator = c == '/';
          if (token.kind == Token::kAnyRecursiveSequence && !follows_separator) continue;
          if (token.kind == Token::kAnySequence && o_.require_literal_separator &&
              follows_separator) {
            return MatchResult::kSubPatternDoesntMatch;
          }
          m = match_from(follows_separator, pos, ti + 1);
          if (m != MatchResult::kSubPatternDoesntMatch) return m;
        }
        // The wildcard took the whole rest of the text; the remaining tokens must
        // match the empty rest (only a trailing wildcard does).
        continue;
      }
      if (pos >= text_.size()) return MatchResult::kEntirePatternDoesntMatch;
      char32_t c = text_[pos++];
      bool is_sep = c == '/';
      bool ok;
      bool wildcard = token.kind != Token::kChar;
      if (wildcard && ((o_.require_literal_separator && is_sep) ||
                       (follows_separator && o_.require_literal_leading_dot && c == '.'))) {
        ok = false;
      } else {
        switch (token.kind) {
          case Token::kAnyChar:
            ok = true;
            break;
          case Token::kAnyWithin:
            ok = in_set(token.set, c, o_.case_sensitive);
            break;
          case Token::kAnyExcept:
            ok = !in_set(token.set, c, o_.case_sensitive);
            break;
          default:
            ok = chars_eq(c, token.c, o_.case_sensitive);
            break;
        }
      }
      if (!ok) return MatchResult::kSubPatternDoesntMatch;
      follows_separator = is_sep;
    }
    return pos == text_.size() ? MatchResult::kMatch : MatchResult::kSubPatternDoesntMatch;
  }

 private:
  const std::vector<Token>& tokens_;
  const std::u32string& text_;
  const GlobOptions& o_;
};

}  // namespace

GlobOptions label_glob_options() {
  return GlobOptions{true, false, false};
}
GlobOptions fs_scope_glob_options() {
  return GlobOptions{false, true, true};
}
GlobOptions opener_scope_glob_options() {
  return GlobOptions{true, false, false};
}

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  const std::u32string chars = decode(pattern);
  auto tokens = std::make_shared<std::vector<Token>>();
  const size_t n = chars.size();
  size_t i = 0;
  while (i < n) {
    char32_t c = chars[i];
    if (c == '?') {
      tokens->push_back({Token::kAnyChar});
      ++i;
    } else if (c == '*') {
      size_t start = i;
      while (i < n && chars[i] == '*') ++i;
      size_t count = i - start;
      if (count > 2) return make_error(kWildcardError);
      if (count == 1) {
        tokens->push_back({Token::kAnySequence});
        continue;
      }
      // "**" stands alone between separators (or the ends of the pattern).
      if (start != 0 && chars[start - 1] != '/') return make_error(kRecursiveError);
      if (i < n && chars[i] != '/') return make_error(kRecursiveError);
      if (i < n) ++i;  // the separator belongs to the recursive wildcard
      if (tokens->empty() || tokens->back().kind != Token::kAnyRecursiveSequence) {
        tokens->push_back({Token::kAnyRecursiveSequence});
      }
    } else if (c == '[') {
      // The first character of the set may be "]" itself; the set ends at the next "]".
      bool negated = i + 1 < n && chars[i + 1] == '!';
      size_t body = i + (negated ? 2 : 1);
      size_t close = body + 1 <= n ? chars.find(U']', body + 1) : std::u32string::npos;
      if (body >= n || close == std::u32string::npos) return make_error(kRangeError);
      tokens->push_back(
          {negated ? Token::kAnyExcept : Token::kAnyWithin, 0, parse_set(chars, body, close)});
      i = close + 1;
    } else {
      tokens->push_back({Token::kChar, c});
      ++i;
    }
  }
  GlobPattern out;
  out.text_ = std::string(pattern);
  out.tokens_ = std::move(tokens);
  return out;
}

bool GlobPattern::matches(std::string_view text, const GlobOptions& options) const {
  const std::u32string chars = decode(text);
  Matcher matcher(*tokens_, chars, options);
  return matcher.match_from(true, 0, 0) == MatchResult::kMatch;
}

}  // namespace wendro::url
