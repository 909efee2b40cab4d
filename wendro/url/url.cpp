/*
 * Turns text into a Url with a state machine that reads byte by byte, and turns a Url back into
 * text. UrlParser::parse trims and repairs the input, then hands it to a ParserRun, which writes
 * straight into the Url's private fields as it moves from state to state. UrlParser::parse_into
 * runs the same machine on an existing Url from a chosen state, with no base. The getters join the
 * stored fields with separators and do no encoding of their own. An absent host, query or fragment
 * is kept apart from an empty one, and href depends on that difference.
 */
#include "wendro/url/url.h"

#include <charconv>
#include <utility>

#include "wendro/core/utf8.h"
#include "wendro/url/host.h"
#include "wendro/url/percent_encode.h"
#include "wendro/url/url_parser.h"

namespace wendro::url {
namespace {

// Lies outside the 0 to 255 that c() returns for real bytes, so no input byte can pass for the
// end.
constexpr int kEof = -1;

bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter pair has to end the text or be followed by a delimiter: "C:/x" and "C|" qualify,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

using ::wendro::ascii_iequals;

bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

// Either dot may be percent-encoded, in upper or lower case, so "/a/b/%2E./c" becomes "/a/c".
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// One run of the basic URL parser. Members mirror the standard's variables.
class ParserRun {
 public:
  // Keeps a pointer to `base` and a reference to `url`, so both must outlive the run. With
  // `override` set, run() starts in that state, and several states return as soon as their
  // component is done. The class stays outside the unnamed namespace because Url names it as a
  // friend.
  ParserRun(std::string input, const Url* base, Url& url, std::optional<ParserState> override)
      : input_(std::move(input)), base_(base), url_(url), override_(override) {}

  Status run();

 private:
  // The cast to unsigned char makes byte 0xFF read as 255; as a signed char it would be -1 and
  // equal kEof.
  int c() const {
    return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[pointer_])
               : kEof;
  }
  // Lookahead past the current byte. At the end of input pointer_ + 1 exceeds the size and substr
  // would throw, hence the bounds test.
  std::string_view remaining() const {
    size_t next = static_cast<size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    size_t at = static_cast<size_t>(pointer_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  static Status fail(std::string why) { return make_error(std::move(why)); }

  std::string input_;
  // Null without a base. kRelative and kRelativeSlash use it unchecked, which works because they
  // are entered only after a check; they cannot be start states for parse_into, which passes null.
  const Url* base_;
  // Written during the run, so a failure can leave it partly changed.
  Url& url_;
  std::optional<ParserState> override_;
  // Signed, because a state may step back to -1 before the loop adds one.
  std::ptrdiff_t pointer_ = 0;
  // Collects the current component. States empty it before handing over, except that kFileHost
  // leaves a drive letter in it for kPath.
  std::string buffer_;
  // The '@' and password flags carry over when an authority has several '@'; inside_brackets_
  // stops the colons of an IPv6 host from starting a port.
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

// Gives the current state one byte per turn. A state that wants its byte read again by the next
// state does --pointer_, which cancels the loop's increment. The end of input gets a turn too,
// with ch equal to kEof, so that a state can finish its component there.
Status ParserRun::run() {
  using S = ParserState;
  S state = override_.value_or(S::kSchemeStart);
  for (pointer_ = 0;; ++pointer_) {
    const int ch = c();
    switch (state) {
      case S::kSchemeStart:
        if (ch != kEof && is_ascii_alpha(static_cast<char>(ch))) {
          buffer_ += ascii_lower(static_cast<char>(ch));
          state = S::kScheme;
        } else if (!override_) {
          state = S::kNoScheme;
          --pointer_;
        } else {
          return fail("invalid scheme");
        }
        break;

      case S::kScheme:
        if (ch != kEof &&
            (is_ascii_alpha(static_cast<char>(ch)) || is_ascii_digit(static_cast<char>(ch)) ||
             ch == '+' || ch == '-' || ch == '.')) {
          buffer_ += ascii_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          if (override_) {
            // Changing the scheme in place is ignored, yet reported as success, when it would
            // cross between special and non-special, give "file" credentials or a port, or start
            // from a file URL with an empty host.
            if (is_special_scheme(url_.scheme_) != is_special_scheme(buffer_)) return {};
            if ((url_.has_credentials() || url_.port_) && buffer_ == "file") return {};
            if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) return {};
          }
          url_.scheme_ = buffer_;
          if (override_) {
            if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
            return {};
          }
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = S::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = S::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = S::kSpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining()[0] == '/') {
            state = S::kPathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            url_.opaque_.clear();
            state = S::kOpaquePath;
          }
        } else if (!override_) {
          // The text had no scheme after all, as in "foo/bar". Setting -1 makes the loop's
          // increment restart at byte 0, now with an empty buffer.
          buffer_.clear();
          state = S::kNoScheme;
          pointer_ = -1;
        } else {
          return fail("invalid scheme");
        }
        break;

      case S::kNoScheme:
        // An opaque base path has no segments to resolve against, so only a reference that starts
        // with '#' works with such a base.
        if (!base_ || (base_->opaque_path_ && ch != '#')) {
          return fail("relative URL without a base");
        } else if (base_->opaque_path_ && ch == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state = S::kFragment;
        } else if (base_->scheme_ != "file") {
          state = S::kRelative;
          --pointer_;
        } else {
          state = S::kFile;
          --pointer_;
        }
        break;

      case S::kSpecialRelativeOrAuthority:
        if (ch == '/' && !remaining().empty() && remaining()[0] == '/') {
          state = S::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = S::kRelative;
          --pointer_;
        }
        break;

      case S::kPathOrAuthority:
        if (ch == '/') {
          state = S::kAuthority;
        } else {
          state = S::kPath;
          --pointer_;
        }
        break;

      case S::kRelative:
        // Has to come before the special() call below, which reads this field; otherwise a
        // backslash would not count as a slash.
        url_.scheme_ = base_->scheme_;
        if (ch == '/' || (special() && ch == '\\')) {
          state = S::kRelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // An empty reference keeps the base's path and query, and "?" replaces only the query.
          // Other text drops the query and the last segment: "c" against "/a/b?q" gives "/a/c".
          if (ch == '?') {
            url_.query_ = "";
            state = S::kQuery;
          } else if (ch == '#') {
            url_.fragment_ = "";
            state = S::kFragment;
          } else if (ch != kEof) {
            url_.query_.reset();
            shorten_path();
            state = S::kPath;
            --pointer_;
          }
        }
        break;

      case S::kRelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state = S::kSpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state = S::kAuthority;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = S::kPath;
          --pointer_;
        }
        break;

      case S::kSpecialAuthoritySlashes:
        if (ch == '/' && !remaining().empty() && remaining()[0] == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        state = S::kSpecialAuthorityIgnoreSlashes;
        break;

      case S::kSpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state = S::kAuthority;
          --pointer_;
        }
        break;

      case S::kAuthority:
        if (ch == '@') {
          // Another '@' shows that the previous one belonged to the credentials, so it is put back
          // encoded: "a@b@h" has the username "a%40b" and the host "h".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            std::string_view one(&b, 1);
            percent_encode_append(password_token_seen_ ? url_.password_ : url_.username_, one,
                                  EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return fail("missing host after credentials");
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = S::kHost;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case S::kHost:
      case S::kHostname:
        if (override_ && url_.scheme_ == "file") {
          --pointer_;
          state = S::kFileHost;
        } else if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return fail("missing host");
          if (override_ == S::kHostname) return fail("unexpected port");
          auto host = parse_host(buffer_, !special());
          if (!host) return fail(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = S::kPort;
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return fail("missing host");
          if (override_ && buffer_.empty() && (url_.has_credentials() || url_.port_)) {
            return fail("missing host");
          }
          auto host = parse_host(buffer_, !special());
          if (!host) return fail(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = S::kPathStart;
          if (override_) return {};
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        break;

      case S::kPort:
        if (ch != kEof && is_ascii_digit(static_cast<char>(ch))) {
          buffer_ += static_cast<char>(ch);
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\') ||
                   override_) {
          // With an override any non-digit ends the port, so "8080abc" stores 8080 and returns; if
          // no digit was collected, the run fails below.
          if (!buffer_.empty()) {
            unsigned long port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<unsigned>(d - '0');
              // Tested after each digit, so `port` cannot pass 655359 and a long run of digits
              // cannot overflow it.
              if (port > 65535) return fail("port out of range");
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
            if (override_) return {};
          }
          if (override_) return fail("invalid port");
          state = S::kPathStart;
          --pointer_;
        } else {
          return fail("invalid port");
        }
        break;

      case S::kFile:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (ch == '/' || ch == '\\') {
          state = S::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (ch == '?') {
            url_.query_ = "";
            state = S::kQuery;
          } else if (ch == '#') {
            url_.fragment_ = "";
            state = S::kFragment;
          } else if (ch != kEof) {
            url_.query_.reset();
            // A relative path goes beside the base's last segment, but a reference with its own
            // drive letter, such as "D|/x", discards the base path.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = S::kPath;
            --pointer_;
          }
        } else {
          state = S::kPath;
          --pointer_;
        }
        break;

      case S::kFileSlash:
        if (ch == '/' || ch == '\\') {
          state = S::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = S::kPath;
          --pointer_;
        }
        break;

      case S::kFileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --pointer_;
          if (!override_ && is_windows_drive_letter(buffer_)) {
            state = S::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = "";
            if (override_) return {};
            state = S::kPathStart;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return fail(host.error());
            url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
            if (override_) return {};
            buffer_.clear();
            state = S::kPathStart;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case S::kPathStart:
        if (special()) {
          state = S::kPath;
          if (ch != '/' && ch != '\\') --pointer_;
        } else if (!override_ && ch == '?') {
          url_.query_ = "";
          state = S::kQuery;
        } else if (!override_ && ch == '#') {
          url_.fragment_ = "";
          state = S::kFragment;
        } else if (ch != kEof) {
          state = S::kPath;
          if (ch != '/') --pointer_;
        } else if (override_ && !url_.host_) {
          url_.path_.emplace_back();
        }
        break;

      case S::kPath: {
        const bool slash = ch == '/' || (special() && ch == '\\');
        if (ch == kEof || slash || (!override_ && (ch == '?' || ch == '#'))) {
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A final ".." still names a directory, and the empty segment supplies its trailing
            // slash: "/a/b/.." becomes "/a/".
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(std::move(buffer_));
          }
          // The move above leaves the string with an unspecified value, so it has to be cleared
          // before the next segment.
          buffer_.clear();
          if (ch == '?') {
            url_.query_ = "";
            state = S::kQuery;
          }
          if (ch == '#') {
            url_.fragment_ = "";
            state = S::kFragment;
          }
        } else {
          char b = static_cast<char>(ch);
          percent_encode_append(buffer_, std::string_view(&b, 1), EncodeSet::kPath);
        }
        break;
      }

      case S::kOpaquePath:
        if (ch == '?') {
          url_.query_ = "";
          state = S::kQuery;
        } else if (ch == '#') {
          url_.fragment_ = "";
          state = S::kFragment;
        } else if (ch == ' ') {
          auto rest = remaining();
          // Encoded so that the path does not end in a bare space, which parse() would trim if the
          // URL were written without its query and fragment and read again.
          if (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) {
            url_.opaque_ += "%20";
          } else {
            url_.opaque_ += ' ';
          }
        } else if (ch != kEof) {
          char b = static_cast<char>(ch);
          percent_encode_append(url_.opaque_, std::string_view(&b, 1), EncodeSet::kC0Control);
        }
        break;

      case S::kQuery:
        if ((!override_ && ch == '#') || ch == kEof) {
          if (!url_.query_) url_.query_ = "";
          percent_encode_append(*url_.query_, buffer_,
                                special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer_.clear();
          if (ch == '#') {
            url_.fragment_ = "";
            state = S::kFragment;
          }
        } else if (ch != kEof) {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case S::kFragment:
        if (ch != kEof) {
          char b = static_cast<char>(ch);
          if (!url_.fragment_) url_.fragment_ = "";
          percent_encode_append(*url_.fragment_, std::string_view(&b, 1), EncodeSet::kFragment);
        }
        break;
    }
    // Tested after the switch, so the end of input is processed before the loop stops. A state
    // that stepped back from the end leaves pointer_ at size - 1 and thereby gets the next state
    // its turn.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return {};
}

Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do all tabs and newlines.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  input = utf8_lossy(input);
  Url url;
  ParserRun run(std::move(input), base, url, std::nullopt);
  if (auto st = run.run(); !st) return make_error("invalid URL: " + st.error());
  return url;
}

// Path segments are added to those already in `url`, and query text to an existing query, so a
// caller replacing either one has to clear it first. Spaces at both ends are kept as part of the
// component.
Status UrlParser::parse_into(std::string_view raw, Url& url, ParserState state_override) {
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  ParserRun run(utf8_lossy(input), nullptr, url, state_override);
  return run.run();
}

Url UrlParser::dummy_url() {
  Url url;
  url.scheme_ = "https";
  url.host_ = "dummy.invalid";
  url.path_.emplace_back();
  return url;
}

void UrlParser::set_username(Url& url, std::string_view value) {
  url.username_ = percent_encode(value, EncodeSet::kUserinfo);
}

void UrlParser::set_password(Url& url, std::string_view value) {
  url.password_ = percent_encode(value, EncodeSet::kUserinfo);
}

// Both forms of path have to go: with opaque_path_ left set, pathname() would return opaque_ and
// ignore new segments.
void UrlParser::clear_path(Url& url) {
  url.opaque_path_ = false;
  url.opaque_.clear();
  url.path_.clear();
}

void UrlParser::set_opaque_path(Url& url, std::string path) {
  url.opaque_path_ = true;
  url.opaque_ = std::move(path);
  url.path_.clear();
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

const std::string& Url::scheme() const {
  return scheme_;
}
bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, the segments "" and "x" print as "//x", which would be read back as a host;
    // the "/." in front prevents that.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string Url::username() const {
  return username_;
}
std::string Url::password() const {
  return password_;
}

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}
std::string Url::port() const {
  return port_ ? std::to_string(*port_) : "";
}

// Each segment brings its own slash, so no segments give "" and one empty segment gives "/".
std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.value_or("");
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

}  // namespace wendro::url
