#include "wendro/url/glob.h"

#include <utility>
#include <vector>

#include "wendro/core/utf8.h"

namespace wendro::url {
namespace {

constexpr const char* kWildcardError = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kRecursiveError = "recursive wildcards must form a single path component";
constexpr const char* kRangeError = "invalid range pattern";

// Decodes UTF-8 into code points; a byte that starts no well-formed sequence stands for
// itself.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Sequence seq = read_utf8_sequence(s.substr(i));
    if (seq.length == 0) {
      out.push_back(static_cast<unsigned char>(s[i]));
      ++i;
    } else {
      out.push_back(seq.code_point);
      i += seq.length;
    }
  }
  return out;
}

bool is_ascii_code_point(char32_t c) {
  return c < 0x80;
}
char32_t lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool chars_eq(char32_t a, char32_t b, bool case_sensitive) {
  if (!case_sensitive && is_ascii_code_point(a) && is_ascii_code_point(b))
    return lower(a) == lower(b);
  return a == b;
}

}  // namespace

struct GlobPattern::Token {
  enum Kind { kChar, kAnyChar, kAnySequence, kAnyRecursiveSequence, kAnyWithin, kAnyExcept };
  struct Range {
    char32_t first, last;  // first == last for a single character
  };
  Kind kind;
  char32_t c = 0;
  std::vector<Range> set;
};

namespace {

using GlobToken = GlobPattern::Token;
using CharRange = GlobToken::Range;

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
    if (!case_sensitive && is_ascii_code_point(c) && is_ascii_letter(r.first) &&
        is_ascii_letter(r.last)) {
      char32_t lc = lower(c);
      if (lc >= lower(r.first) && lc <= lower(r.last)) return true;
    }
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Whether tokens[ti..] match text[pos..], for every ti and the positions that matter, filled
// from the end of the pattern and of the text. Nothing recurses, and the time grows with the
// number of tokens times the text's slack (its length less the characters that the pattern's
// fixed tokens take), whatever the wildcards.
//
// What each token may take at text position `pos` (a position "follows a separator" at the
// start of the text and right after a "/"):
// - a character token: its character; "?", "[...]" and "[!...]" their class, but never a
//   "/" when separators must be literal, nor a "." that follows a separator when leading
//   dots must be literal;
// - "*": any run of characters, stopping before a "/" when separators must be literal and
//   before a "." that follows a separator when leading dots must be literal;
// - "**": nothing, or a run of characters under the same leading-dot rule that ends right
//   after a "/" or at the end of the text.
class Matcher {
 public:
  Matcher(const std::vector<GlobToken>& tokens, const std::u32string& text, const GlobOptions& o)
      : tokens_(tokens), text_(text), o_(o) {}

  bool matches() const {
    const size_t n = text_.size();
    size_t fixed = 0;  // tokens that take exactly one character
    for (const GlobToken& token : tokens_) fixed += takes_one(token) ? 1 : 0;
    if (fixed > n) return false;
    // Row ti is needed at positions [lo, hi] only: the fixed tokens before ti have taken lo
    // characters, and those from ti on need one character each of what is left.
    size_t lo = fixed;
    size_t hi = n;
    // next[pos]: tokens[ti + 1..] match text[pos..]; row[pos]: tokens[ti..] do.
    std::vector<char> next(n + 2, 0), row(n + 2, 0);
    next[n] = 1;  // no tokens match exactly the empty rest
    for (size_t ti = tokens_.size(); ti-- > 0;) {
      const GlobToken& token = tokens_[ti];
      if (takes_one(token)) {
        --lo;
        --hi;
        for (size_t pos = lo; pos <= hi; ++pos) row[pos] = takes(token, pos) && next[pos + 1];
      } else if (token.kind == GlobToken::kAnySequence) {
        row[hi + 1] = 0;
        for (size_t pos = hi + 1; pos-- > lo;) {
          row[pos] = next[pos] || (pos < n && sequence_takes(pos) && row[pos + 1]);
        }
      } else {
        // reach: a run that starts at pos ends where the rest matches.
        row[hi + 1] = 0;
        char reach = 0;
        for (size_t pos = hi + 1; pos-- > lo;) {
          if (pos == n) {
            reach = next[n];
          } else if (leading_dot_refused(pos)) {
            reach = 0;
          } else if (text_[pos] == '/') {
            reach = row[pos + 1];
          }
          row[pos] = next[pos] || reach;
        }
      }
      std::swap(row, next);
    }
    return next[0] != 0;
  }

 private:
  static bool takes_one(const GlobToken& token) {
    return token.kind != GlobToken::kAnySequence && token.kind != GlobToken::kAnyRecursiveSequence;
  }
  bool follows_separator(size_t pos) const { return pos == 0 || text_[pos - 1] == '/'; }
  bool leading_dot_refused(size_t pos) const {
    return o_.require_literal_leading_dot && text_[pos] == '.' && follows_separator(pos);
  }
  bool separator_refused(size_t pos) const {
    return o_.require_literal_separator && text_[pos] == '/';
  }
  bool sequence_takes(size_t pos) const {
    return !leading_dot_refused(pos) && !separator_refused(pos);
  }
  bool takes(const GlobToken& token, size_t pos) const {
    const char32_t c = text_[pos];
    if (token.kind == GlobToken::kChar) return chars_eq(c, token.c, o_.case_sensitive);
    if (leading_dot_refused(pos) || separator_refused(pos)) return false;
    switch (token.kind) {
      case GlobToken::kAnyWithin:
        return in_set(token.set, c, o_.case_sensitive);
      case GlobToken::kAnyExcept:
        return !in_set(token.set, c, o_.case_sensitive);
      default:
        return true;  // "?"
    }
  }

  const std::vector<GlobToken>& tokens_;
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
  auto tokens = std::make_shared<std::vector<GlobToken>>();
  const size_t n = chars.size();
  size_t i = 0;
  while (i < n) {
    char32_t c = chars[i];
    if (c == '?') {
      tokens->push_back({GlobToken::kAnyChar});
      ++i;
    } else if (c == '*') {
      size_t start = i;
      while (i < n && chars[i] == '*') ++i;
      size_t count = i - start;
      if (count > 2) return make_error(kWildcardError);
      if (count == 1) {
        tokens->push_back({GlobToken::kAnySequence});
        continue;
      }
      // "**" stands alone between separators (or the ends of the pattern).
      if (start != 0 && chars[start - 1] != '/') return make_error(kRecursiveError);
      if (i < n && chars[i] != '/') return make_error(kRecursiveError);
      if (i < n) ++i;  // the separator belongs to the recursive wildcard
      if (tokens->empty() || tokens->back().kind != GlobToken::kAnyRecursiveSequence) {
        tokens->push_back({GlobToken::kAnyRecursiveSequence});
      }
    } else if (c == '[') {
      // The first character of the set may be "]" itself; the set ends at the next "]".
      bool negated = i + 1 < n && chars[i + 1] == '!';
      size_t body = i + (negated ? 2 : 1);
      size_t close = body + 1 <= n ? chars.find(U']', body + 1) : std::u32string::npos;
      if (body >= n || close == std::u32string::npos) return make_error(kRangeError);
      tokens->push_back({negated ? GlobToken::kAnyExcept : GlobToken::kAnyWithin, 0,
                         parse_set(chars, body, close)});
      i = close + 1;
    } else {
      tokens->push_back({GlobToken::kChar, c});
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
  return Matcher(*tokens_, chars, options).matches();
}

}  // namespace wendro::url
