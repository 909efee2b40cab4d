/*
 * Parses a pattern string into a list of parts, and writes such a list out as a regular expression
 * or as a normalized pattern string. Parsing tokenizes strictly, then groups the tokens into fixed
 * text and matching groups, passing literal text through the caller's encoding callback on the
 * way. Wildcards are kept as a part type with an empty value, and their expression is built again
 * from the options when needed. The generators must therefore get the same options as the parser
 * did.
 */
#include "wendro/url/url_pattern_parser.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "wendro/url/percent_encode.h"
#include "wendro/url/url_pattern_tokenizer.h"

namespace wendro::url::pattern {
namespace {

// Also what a "(.*)" written by hand is compared with, so that it becomes the same part as "*".
constexpr std::string_view kFullWildcardRegexp = ".*";

// Matches as little as possible, at least one character, up to the delimiter: "[^\/]+?" for "/".
// With no delimiter it is "[^]+?", which in JavaScript's syntax matches any character.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Both generators use this, as the modifiers are spelled alike in regular expressions and in
// pattern strings.
const char* modifier_text(Modifier m) {
  switch (m) {
    case Modifier::kZeroOrMore:
      return "*";
    case Modifier::kOptional:
      return "?";
    case Modifier::kOneOrMore:
      return "+";
    default:
      return "";
  }
}

// A single-use parser over one token list. It holds `options` and `encode` by reference, so both
// must outlive it. Text collects in `pending_fixed_value_` and becomes a part when a group, a
// modified text or the end follows, which keeps `parts_` in pattern order.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>, UrlPatternError> run();

 private:
  // Returns null and stays in place on another type. The pointers remain valid because `tokens_`
  // is not changed after construction. The final kEnd is taken only as the last step of run(), so
  // the index stays in range until then.
  const Token* try_consume(TokenType type) {
    if (tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // The tokenizer gives "*" one type for both of its uses; here, after a group, it is a modifier.
  const Token* try_consume_modifier() {
    if (auto* t = try_consume(TokenType::kOtherModifier)) return t;
    return try_consume(TokenType::kAsterisk);
  }
  // After a name a "*" is left alone for try_consume_modifier(), so ":path*" is a repeated group
  // and not a name followed by a wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    auto* t = try_consume(TokenType::kRegexp);
    if (!name && !t) t = try_consume(TokenType::kAsterisk);
    return t;
  }
  // Collects the text before or after the matching group within braces; empty if there is none.
  std::string consume_text() {
    std::string result;
    for (;;) {
      auto* t = try_consume(TokenType::kChar);
      if (!t) t = try_consume(TokenType::kEscapedChar);
      if (!t) return result;
      result += t->value;
    }
  }
  std::optional<UrlPatternError> consume_required(TokenType type) {
    if (try_consume(type)) return std::nullopt;
    const Token& t = tokens_[index_];
    return UrlPatternError{
        UrlPatternErrorKind::Parser,
        "invalid pattern: unexpected \"" + t.value + "\" at position " + std::to_string(t.index)};
  }
  // Encodes the collected text as one piece, so that the callback sees "example.com" and not its
  // separate characters. Without pending text it adds nothing.
  std::optional<UrlPatternError> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return std::nullopt;
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return encoded.error_value();
    pending_fixed_value_.clear();
    parts_.push_back({PartType::kFixedText, std::move(*encoded), Modifier::kNone});
    return std::nullopt;
  }
  std::optional<UrlPatternError> add_part(const std::string& prefix, const Token* name_token,
                                          const Token* regexp_or_wildcard,
                                          const std::string& suffix, const Token* modifier_token);

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::unordered_set<std::string> names_;  // of the groups in parts_, for the repeat check
  std::string pending_fixed_value_;
  size_t index_ = 0;
  // Names unnamed groups "0", "1" and so on. A written name cannot start with a digit, so the two
  // kinds do not clash.
  int next_numeric_name_ = 0;
};

// Adds one group or text with its modifier. The error cases are a repeated name and text that the
// callback refuses.
std::optional<UrlPatternError> PatternParser::add_part(const std::string& prefix,
                                                       const Token* name_token,
                                                       const Token* regexp_or_wildcard,
                                                       const std::string& suffix,
                                                       const Token* modifier_token) {
  Modifier modifier = Modifier::kNone;
  if (modifier_token) {
    if (modifier_token->value == "?") modifier = Modifier::kOptional;
    if (modifier_token->value == "*") modifier = Modifier::kZeroOrMore;
    if (modifier_token->value == "+") modifier = Modifier::kOneOrMore;
  }
  // Braces without a modifier change nothing around plain text, so "a{b}c" ends up as the single
  // text "abc". Without a matching group consume_text() has put all the text in `prefix`, and the
  // suffix is empty.
  if (!name_token && !regexp_or_wildcard && modifier == Modifier::kNone) {
    pending_fixed_value_ += prefix;
    return std::nullopt;
  }
  // Earlier text has to be added before this part to keep the order.
  if (auto e = maybe_add_part_from_pending_fixed_value()) return e;
  if (!name_token && !regexp_or_wildcard) {
    // Empty braces with a modifier, "{}?", add no part.
    if (prefix.empty()) return std::nullopt;
    auto encoded = encode_(prefix);
    if (!encoded) return encoded.error_value();
    parts_.push_back({PartType::kFixedText, std::move(*encoded), modifier});
    return std::nullopt;
  }
  std::string regexp_value;
  if (!regexp_or_wildcard) {
    regexp_value = segment_wildcard_;
  } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
    regexp_value = kFullWildcardRegexp;
  } else {
    regexp_value = regexp_or_wildcard->value;
  }
  // Compares the expression itself, so different spellings give equal parts: with pathname options
  // ":id([^\/]+?)" is the same as ":id".
  PartType type = PartType::kRegexp;
  if (regexp_value == segment_wildcard_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token) {
    name = name_token->value;
  } else {
    name = std::to_string(next_numeric_name_++);
  }
  if (names_.contains(name)) {
    return UrlPatternError{UrlPatternErrorKind::Parser,
                           "invalid pattern: the group name \"" + name + "\" is used twice"};
  }
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return encoded_prefix.error_value();
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return encoded_suffix.error_value();
  // The name is copied into the set before the next statement moves it into the part.
  names_.insert(name);
  parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                    std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return std::nullopt;
}

// Each round takes one group or one piece of text. With pathname options "/foo/:id?" becomes the
// text "/foo" and an optional group "id" with prefix "/".
Result<std::vector<Part>, UrlPatternError> PatternParser::run() {
  while (index_ < tokens_.size()) {
    // The character is taken before it is known whether a group follows, since it may be that
    // group's prefix.
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? char_token->value : std::string();
      // Only the options' own prefix character joins the group; in "a:id" the "a" is ordinary
      // text.
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (auto e = maybe_add_part_from_pending_fixed_value()) return *e;
      const Token* modifier_token = try_consume_modifier();
      if (auto e = add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token)) return *e;
      continue;
    }
    // No group followed, so the character taken above is kept as text.
    const Token* fixed_token = char_token;
    if (!fixed_token) fixed_token = try_consume(TokenType::kEscapedChar);
    if (fixed_token) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    if (try_consume(TokenType::kOpen)) {
      std::string prefix = consume_text();
      name_token = try_consume(TokenType::kName);
      regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      std::string suffix = consume_text();
      // A second group or an inner "{" within the braces ends up here as an error.
      if (auto e = consume_required(TokenType::kClose)) return *e;
      const Token* modifier_token = try_consume_modifier();
      if (auto e = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token)) {
        return *e;
      }
      continue;
    }
    // Only the end is acceptable now. A modifier with nothing to modify, as in "a?", or a stray
    // "}" is reported with its position.
    if (auto e = maybe_add_part_from_pending_fixed_value()) return *e;
    if (auto e = consume_required(TokenType::kEnd)) return *e;
  }
  return std::move(parts_);
}

}  // namespace

// With no delimiter a named group can span the whole component.
Options default_options() {
  return Options{"", "", false};
}
// The "." bounds a named group but is no prefix: in "a.:b?" the dot is fixed text and stays
// required.
Options hostname_options() {
  return Options{".", "", false};
}
// As "/" is also the prefix, "/:id?" makes the slash optional together with the segment.
Options pathname_options() {
  return Options{"/", "/", false};
}

Result<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                const Options& options,
                                                                const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::kStrict);
  if (!tokens) return tokens.error_value();
  PatternParser parser(std::move(*tokens), options, encode);
  return parser.run();
}

// Turns "a.b/c" into "a\.b\/c". Working on bytes is enough, since the bytes of a multi-byte UTF-8
// sequence never equal an ASCII character.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Escapes the characters with a meaning in pattern strings, a different set from the one above:
// "." and "/" stay as they are.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Builds an expression anchored at both ends. Every part except fixed text adds its name and opens
// one capturing group, and the other groups added here are "(?:...)", so names follow the order of
// those captures.
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const Options& options) {
  RegexpAndNames out;
  std::string& result = out.regexp;
  result = "^";
  for (const auto& part : parts) {
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
        result += "(" + regexp_value + ")" + modifier_text(part.modifier);
      } else {
        // The repetition sits inside the capture; outside it, the capture would hold just the last
        // round.
        result += "((?:" + regexp_value + ")" + modifier_text(part.modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
      result +=
          "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier_text(part.modifier);
      continue;
    }
    // Between two repetitions stand the suffix of one and the prefix of the next. "/:path+" gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b/c" from "/a/b/c".
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    // The form above needs at least one round; for "*" the whole of it becomes optional.
    if (part.modifier == Modifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

// Writes each part in its short form and adds braces or escapes where neighbouring text would
// otherwise be read as belonging to it.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      continue;
    }
    // The parser's numeric names are left out of the output. Parts other than fixed text need a
    // non-empty name here.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name would run on into what follows: "{:id}s" without braces reads as the name "ids",
    // and an unnamed group after ":id" would become its expression or modifier. A following named
    // group starts with ":", which ends the name.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        auto cps = to_code_points(next->value);
        needs_grouping = !cps.empty() && is_valid_name_code_point(cps[0], false);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // In "/{:id}" the slash is separate text; written as "/:id" it would become the group's
    // prefix.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // Directly after a group without a modifier a "*" would be read as that group's modifier, so
      // "(.*)" is written there, as it is after a name.
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty()) {
      auto cps = to_code_points(part.suffix);
      // Keeps the suffix out of the name: "{:id\s}" has the name "id" and the suffix "s".
      if (is_valid_name_code_point(cps[0], false)) result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace wendro::url::pattern
