/*
 * Compiles one URL pattern component into a PCRE2 expression and matches input against it.
 * Component::compile parses the text into parts, generates a JavaScript regular expression from
 * them, rewrites it in PCRE2's syntax and keeps the compiled code with the group names. Both exec
 * and matches go through run_match, which retries when the JIT stack runs out; exec then copies
 * the groups out, while matches needs only a yes or no. A match that could not be completed is
 * reported as an error, apart from a plain non-match.
 */
#include "wendro/url/url_pattern_component.h"

#include <pcre2.h>

#include <memory>

namespace wendro::url::pattern {
namespace {

// JavaScript's \d and \w are ASCII-only even in Unicode mode, unlike PCRE2's with UCP.
const char* class_escape(char c, bool in_class) {
  // Inside a class the brackets are already open, so the replacement is bare ranges: "[\d.]"
  // becomes "[0-9.]", while "\d" alone becomes "[0-9]".
  switch (c) {
    case 'd':
      return in_class ? "0-9" : "[0-9]";
    case 'D':
      return in_class ? "\\x{0}-/:-\\x{10FFFF}" : "[^0-9]";
    case 'w':
      return in_class ? "A-Za-z0-9_" : "[A-Za-z0-9_]";
    case 'W':
      // A negated set cannot be nested in a class, so the ranges spell out the gaps around the
      // word characters: up to "/", ":" to "@", "[" to "^", the backquote, and "{" upwards.
      return in_class ? "\\x{0}-/:-@\\[-^`{-\\x{10FFFF}" : "[^A-Za-z0-9_]";
    default:
      return nullptr;
  }
}

// Escapes that JavaScript's Unicode mode accepts: classes, control escapes, back
// references, code points, properties, named references and syntax characters.
bool is_javascript_escape(char e, bool in_class) {
  static constexpr std::string_view kAllowed = "dDsSwWfnrtvcx0123456789pPk^$\\.*+?()[]{}|/";
  if (kAllowed.find(e) != std::string_view::npos) return true;
  if (!in_class && (e == 'b' || e == 'B')) return true;
  if (in_class && (e == 'b' || e == '-')) return true;
  // Class set punctuators that the "v" mode lets a class escape.
  return in_class && std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos;
}

// What may follow "(?" in JavaScript: non-capturing, look-around, named groups and
// modifier groups such as "(?i:...)".
bool is_javascript_group_opening(std::string_view rest) {
  if (rest.empty()) return false;
  char c = rest[0];
  if (c == ':' || c == '=' || c == '!') return true;
  if (c == '<') return rest.size() > 1;
  size_t i = 0;
  while (i < rest.size() &&
         (rest[i] == 'i' || rest[i] == 'm' || rest[i] == 's' || rest[i] == '-')) {
    ++i;
  }
  // The flags must run up to a colon: "(?i:a)" passes, but "(?i)a", which PCRE2 would accept, is
  // refused, as are an empty flag list and openings such as "(?>".
  return i > 0 && i < rest.size() && rest[i] == ':';
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<std::string> translate_js_regexp(std::string_view js) {
  std::string out;
  out.reserve(js.size() + 8);
  bool in_class = false;
  for (size_t i = 0; i < js.size(); ++i) {
    char c = js[i];
    // A lone backslash at the very end is copied as it is, and pcre2_compile then refuses it.
    if (c == '\\' && i + 1 < js.size()) {
      char e = js[i + 1];
      if (const char* replacement = class_escape(e, in_class)) {
        out += replacement;
        ++i;
        continue;
      }
      // The text between the braces is not checked here; pcre2_compile judges it.
      if (e == 'u' && i + 2 < js.size() && js[i + 2] == '{') {
        size_t close = js.find('}', i + 3);
        if (close != std::string_view::npos) {
          out += "\\x{";
          out += js.substr(i + 3, close - i - 3);
          out += '}';
          i = close;
          continue;
        }
      }
      if (e == 'u' && i + 5 < js.size() && is_hex(js[i + 2]) && is_hex(js[i + 3]) &&
          is_hex(js[i + 4]) && is_hex(js[i + 5])) {
        out += "\\x{";
        out += js.substr(i + 2, 4);
        out += '}';
        i += 5;
        continue;
      }
      if (e == '/') {
        out += '/';
        ++i;
        continue;
      }
      if (!is_javascript_escape(e, in_class)) {
        return make_error(std::string("invalid escape \"\\") + e + "\"");
      }
      out += c;
      out += e;
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      // Both empty forms are handled before in_class is set, since they open and close at once:
      // "[^]" matches any character, newlines included, and "[]" matches nothing, written as a
      // lookahead that always fails.
      if (js.substr(i, 3) == "[^]") {
        out += "[\\s\\S]";
        i += 2;
        continue;
      }
      if (js.substr(i, 2) == "[]") {
        out += "(?!)";
        i += 1;
        continue;
      }
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" closes the class in JavaScript; PCRE2 would take it
      // literally, so it is written escaped where it cannot close.
      continue;
    }
    // An escaped "\]" never reaches this line, because the escape branch has consumed both
    // characters.
    if (in_class && c == ']') in_class = false;
    // Only outside a class does "(?" open a group; in "[(?]" both characters are literal.
    if (!in_class && c == '(' && i + 1 < js.size() && js[i + 1] == '?' &&
        !is_javascript_group_opening(js.substr(i + 2))) {
      return make_error("invalid group \"" + std::string(js.substr(i, 3)) + "\"");
    }
    out += c;
  }
  return out;
}

Result<Component, UrlPatternError> Component::compile(std::string_view input,
                                                      const EncodingCallback& encode,
                                                      const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return parts.error_value();
  auto generated = generate_regexp(*parts, options);
  auto translated = translate_js_regexp(generated.regexp);
  if (!translated) {
    return UrlPatternError{
        UrlPatternErrorKind::RegExp,
        "invalid regular expression /" + generated.regexp + "/: " + translated.error()};
  }
  const std::string& pcre = *translated;
  // With PCRE2_DOLLAR_ENDONLY a "$" matches only at the very end, as in JavaScript, and not before
  // a final newline.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (options.ignore_case) flags |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre.data()), pcre.size(), flags,
                                   &error_code, &error_offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return UrlPatternError{UrlPatternErrorKind::RegExp,
                           "invalid regular expression /" + generated.regexp +
                               "/: " + reinterpret_cast<const char*>(message)};
  }
  // The result is not needed: without JIT code pcre2_match falls back to the interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Component component;
  // Takes ownership of the code. Nothing returns between the successful compile and this line, so
  // the raw pointer cannot leak.
  component.regexp_ = std::shared_ptr<pcre2_code>(code, &pcre2_code_free);
  component.group_names_ = std::move(generated.names);
  component.pattern_string_ = generate_pattern_string(*parts, options);
  for (const auto& part : *parts) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups_ = true;
  }
  // True only for a single bare wildcard. A modifier, prefix or suffix restricts the input or
  // changes the expression, so those still go to the engine.
  component.matches_everything_ = parts->size() == 1 &&
                                  (*parts)[0].type == PartType::kFullWildcard &&
                                  (*parts)[0].modifier == Modifier::kNone &&
                                  (*parts)[0].prefix.empty() && (*parts)[0].suffix.empty();
  if (!component.matches_everything_) component.js_regexp_ = std::move(generated.regexp);
  component.ignore_case_ = options.ignore_case;
  return component;
}

namespace {

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// Largest JIT stack of the second attempt; it is reserved, not touched, until used.
constexpr size_t kMaxJitStack = size_t{64} << 20;
// Bounds of the last attempt, PCRE2's interpreter.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// Runs the expression on `input`. The JIT runs on a 32 KB stack of its own by default,
// which a long but ordinary input can use up (PCRE2_ERROR_JIT_STACKLIMIT); that is not
// an answer, so the match runs again on a larger JIT stack and then in the interpreter
// under bounded limits. The result is PCRE2's: >= 0 a match, PCRE2_ERROR_NOMATCH, or
// another negative code when even the last attempt failed.
int run_match(const pcre2_code* code, std::string_view input, pcre2_match_data* data) {
  const auto subject = reinterpret_cast<PCRE2_SPTR>(input.data());
  int rc = pcre2_match(code, subject, input.size(), 0, 0, data, nullptr);
  // Only an exhausted JIT stack leads to a retry; a match, a non-match or another error is final.
  if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;

  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
      pcre2_match_context_create(nullptr), &pcre2_match_context_free);
  std::unique_ptr<pcre2_jit_stack, decltype(&pcre2_jit_stack_free)> stack(
      pcre2_jit_stack_create(32 * 1024, kMaxJitStack, nullptr), &pcre2_jit_stack_free);
  if (!context) return PCRE2_ERROR_NOMEMORY;
  // If the larger stack cannot be allocated, the second attempt is skipped and the interpreter
  // still runs.
  if (stack) {
    pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    rc = pcre2_match(code, subject, input.size(), 0, 0, data, context.get());
    if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;
  }
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
  return pcre2_match(code, subject, input.size(), 0, PCRE2_NO_JIT, data, context.get());
}

UrlPatternError match_error(int rc) {
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(rc, message, sizeof message);
  return UrlPatternError{
      UrlPatternErrorKind::Match,
      std::string("the pattern could not be matched: ") + reinterpret_cast<const char*>(message)};
}

}  // namespace

// Gives an error, an empty optional for no match, or one entry per group name, in the order of
// group_names_.
Result<std::optional<std::vector<std::optional<std::string>>>, UrlPatternError> Component::exec(
    std::string_view input) const {
  using Groups = std::vector<std::optional<std::string>>;
  MatchData data(pcre2_match_data_create_from_pattern(regexp_.get(), nullptr),
                 &pcre2_match_data_free);
  const int rc = run_match(regexp_.get(), input, data.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Groups>();
  if (rc < 0) return match_error(rc);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const uint32_t pairs = pcre2_get_ovector_count(data.get());
  Groups groups;
  // Group 0 is the whole match, so names start at group 1. If group 1 matched offsets 3 to 4 of
  // "/a/b", its entry is "b".
  for (size_t i = 1; i <= group_names_.size(); ++i) {
    // A group that took no part stays std::nullopt, which differs from one that matched the empty
    // string.
    if (i >= pairs || ovector[2 * i] == PCRE2_UNSET) {
      groups.emplace_back();
    } else {
      groups.emplace_back(
          std::string(input.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
    }
  }
  return std::optional<Groups>(std::move(groups));
}

Result<bool, UrlPatternError> Component::matches(std::string_view input) const {
  if (matches_everything_) return true;
  // One pair is enough because no group is read. When the groups do not fit, pcre2_match returns
  // 0, which still counts as a match here.
  MatchData data(pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  const int rc = run_match(regexp_.get(), input, data.get());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return match_error(rc);
  return true;
}

// Tries the schemes in turn and stops at the first match. A match that could not be completed
// counts as no match for that scheme.
bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto matched = protocol.matches(scheme);
    if (matched.ok() && *matched) return true;
  }
  return false;
}

}  // namespace wendro::url::pattern
