/*
 * Parses version text into its parts, writes it back, and orders versions in two ways. Parsing
 * cuts off build metadata, then the pre-release part, and requires exactly three numbers in what
 * remains. Both orderings split the dotted parts again and compare them piece by piece; the total
 * order starts from precedence and looks at build metadata only on a tie. Numeric identifiers are
 * compared as text, so their length is not bound by an integer type.
 */
#include "wendro/host/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace wendro::app {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// An empty piece is kept: "1..2" gives "1", "" and "2", and "" gives one empty piece, which lets
// the callers reject stray dots. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (!is_digits(s)) return make_error(std::string("invalid ") + what + " version number");
  // "0" is accepted, "01" is not.
  if (s.size() > 1 && s[0] == '0')
    return make_error(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Only digits get here, so this fails on overflow, as for 18446744073709551616.
  if (ec != std::errc() || p != s.data() + s.size())
    return make_error(std::string("value of ") + what + " version number exceeds u64");
  return v;
}

// Needs digits without leading zeros: then the longer text is the larger number, and equal lengths
// compare digit by digit. So "9" < "10", which plain text order would reverse.
int compare_numeric_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

int compare_precedence(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release: 1.0.0-rc < 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (a.pre.empty()) return 0;
  auto x = split_dots(a.pre), y = split_dots(b.pre);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool nx = is_digits(x[i]), ny = is_digits(y[i]);
    int c;
    // Numbers go by value (rc.2 < rc.10), a number ranks below a word (1 < alpha), and words go by
    // character order.
    if (nx && ny)
      c = compare_numeric_text(x[i], y[i]);
    else if (nx != ny)
      c = nx ? -1 : 1;
    else
      c = x[i] < y[i] ? -1 : (y[i] < x[i] ? 1 : 0);
    if (c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list wins: alpha < alpha.1.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return 0;
}

namespace {

int compare_build_identifier(std::string_view x, std::string_view y) {
  const bool nx = is_digits(x), ny = is_digits(y);
  if (nx != ny) return nx ? -1 : 1;
  if (!nx) return x < y ? -1 : (y < x ? 1 : 0);
  // For all zeros the search returns npos, which `min` turns into the length, leaving an empty
  // rest. "0" and "000" thus tie by value, and the zero count below puts "0" first; likewise "1" <
  // "01".
  const auto zx = std::min(x.find_first_not_of('0'), x.size());
  const auto zy = std::min(y.find_first_not_of('0'), y.size());
  if (int c = compare_numeric_text(x.substr(zx), y.substr(zy)); c != 0) return c;
  if (zx != zy) return zx < zy ? -1 : 1;
  return 0;
}

}  // namespace

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_precedence(a, b); c != 0) return c;
  if (a.build.empty() || b.build.empty()) {
    if (a.build.empty() == b.build.empty()) return 0;
    return a.build.empty() ? -1 : 1;
  }
  auto x = split_dots(a.build), y = split_dots(b.build);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (int c = compare_build_identifier(x[i], y[i]); c != 0) return c;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return 0;
}

bool versions_differ(const Version& a, const Version& b) {
  return !(a == b);
}

Result<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  // The plus sign is cut first because build metadata may contain hyphens: in 1.0.0+a-b the hyphen
  // starts no pre-release.
  size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    // A bare trailing "+" yields one empty identifier and is refused, so an empty `build` in a
    // parsed version means there was none.
    for (auto id : split_dots(v.build))
      if (!valid_identifier(id)) return make_error("invalid build metadata");
  }
  // Only the first hyphen separates; 1.0.0-x-y has the pre-release "x-y".
  size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    for (auto id : split_dots(v.pre)) {
      if (!valid_identifier(id)) return make_error("invalid pre-release identifier");
      if (is_digits(id) && id.size() > 1 && id[0] == '0')
        return make_error("invalid leading zero in pre-release identifier");
    }
  }
  auto parts = split_dots(core);
  if (parts.size() != 3)
    return make_error("unexpected end of input while parsing version: expected major.minor.patch");
  auto major = parse_number(parts[0], "major");
  if (!major) return make_error(major.error());
  auto minor = parse_number(parts[1], "minor");
  if (!minor) return make_error(minor.error());
  auto patch = parse_number(parts[2], "patch");
  if (!patch) return make_error(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace wendro::app
