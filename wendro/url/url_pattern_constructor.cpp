// Parsing a URL pattern constructor string ("https://*.example.com/:path*") into an init.
#include <optional>

#include "wendro/url/url_pattern.h"
#include "wendro/url/url_pattern_canonicalize.h"
#include "wendro/url/url_pattern_component.h"
#include "wendro/url/url_pattern_tokenizer.h"

namespace wendro::url {
namespace {

using pattern::Token;
using pattern::TokenType;

// The component being read. kInit lasts until a ":" shows that there is a protocol. kAuthority
// covers the text after it for as long as it is unclear whether a username or a host comes first.
// Neither has a field in the result, and nor does kDone.
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

class ConstructorStringParser {
 public:
  // `tokens` must come from tokenizing this same `input`, since their positions index into it, and
  // must end with the kEnd token that run() stops at.
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit, UrlPatternError> run();

 private:
  // Looking past the end gives the last token, kEnd, whose value is empty and so equals no
  // delimiter.
  const Token& safe_token(size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // An unescaped "?" arrives as a modifier token, so what stands before it decides. After a name,
  // regular expression, "}" or "*" it makes that optional, as in ":id?"; elsewhere, as in "/a?b",
  // it starts the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::kName || previous.type == TokenType::kRegexp ||
             previous.type == TokenType::kClose || previous.type == TokenType::kAsterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::kOpen; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::kClose; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    size_t start = safe_token(component_start_).index;
    size_t end = token.index;
    return pattern::to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // Null for the states that have no field, so that change_state() stores nothing when leaving
  // them.
  std::optional<std::string>* slot(State s) {
    switch (s) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // Ends the current component and starts the next after `skip` delimiter tokens. The text is
  // stored first, because it depends on the state and indexes that are overwritten below.
  void change_state(State new_state, size_t skip) {
    if (auto* s = slot(state_)) *s = make_component_string();
    if (state_ != State::kInit && new_state != State::kDone) {
      const bool before_host = state_ == State::kProtocol || state_ == State::kAuthority ||
                               state_ == State::kUsername || state_ == State::kPassword;
      const bool before_path = before_host || state_ == State::kHostname || state_ == State::kPort;
      if (before_host &&
          (new_state == State::kPort || new_state == State::kPathname ||
           new_state == State::kSearch || new_state == State::kHash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (new_state == State::kSearch || new_state == State::kHash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::kPathname) && new_state == State::kHash &&
          !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    // The index already stands on the next token to read; the increment at the end of the loop
    // must not step over it.
    token_increment_ = 0;
  }
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Sets the state directly, since change_state() would store a component and move its start.
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  // The protocol can itself be a pattern, such as "http{s}?", so it is compiled and matched
  // instead of compared with a list. Call this while the current token is the ":" that ends the
  // protocol.
  std::optional<UrlPatternError> compute_protocol_matches_special_scheme() {
    auto protocol = pattern::Component::compile(
        make_component_string(),
        [](std::string_view v) { return pattern::canonicalize_protocol(v); },
        pattern::default_options());
    if (!protocol) return protocol.error_value();
    protocol_matches_special_scheme_ =
        pattern::protocol_component_matches_special_scheme(*protocol);
    return std::nullopt;
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // An index into `tokens_`, not a position in `input_`.
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  // How far the loop moves after this token: 1, or 0 once a rewind or state change has placed the
  // index.
  size_t token_increment_ = 1;
  int group_depth_ = 0;
  // Above zero inside "[...]", where a ":" belongs to the IPv6 address and starts no port.
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

Result<UrlPatternInit, UrlPatternError> ConstructorStringParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    // Checked before the groups, so an unclosed "{" cannot hide the end of the input.
    if (tokens_[token_index_].type == TokenType::kEnd) {
      if (state_ == State::kInit) {
        // No protocol terminator: a relative pattern.
        rewind();
        if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          // Nothing is skipped, as the first token is already part of the path.
          change_state(State::kPathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::kAuthority) {
        // No "@": the authority is a host alone.
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::kDone, 0);
      break;
    }
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // Delimiters inside braces are plain content. The closing "}" goes on to the switch, where it
    // matches no delimiter.
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::kInit:
        // The protocol is read again from its start; kInit only had to find out that it exists.
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          // Must come before change_state(), which moves the component's start and uses the result
          // for the default pathname.
          if (auto e = compute_protocol_matches_special_scheme()) return *e;
          State next_state = State::kPathname;
          size_t skip = 1;
          // "://" is skipped as three tokens. Without slashes a special scheme still has an
          // authority, as in "https:example.com", while "data:foo" goes straight to the pathname.
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        // A ":" followed by a name is a group, so "user:pw@" is all username; "user\:pw@" splits
        // into "user" and "pw".
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_pathname_start()) {
          // The "/" stays in the pathname, hence no skip; "?", "#" and ":" are dropped from the
          // component they introduce.
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    token_index_ += token_increment_;
  }
  // A host without a port means the scheme's default port, not any port.
  if (result_.hostname && !result_.port) result_.port = "";
  return result_;
}

}  // namespace

Result<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input) {
  std::u32string code_points = pattern::to_code_points(input);
  auto tokens = pattern::tokenize(code_points, pattern::TokenizePolicy::kLenient);
  if (!tokens) return tokens.error_value();
  ConstructorStringParser parser(std::move(code_points), std::move(*tokens));
  return parser.run();
}

}  // namespace wendro::url
