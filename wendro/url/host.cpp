/*
 * Turns the host part of a URL into its serialized form or an error. Bracketed input goes to the
 * IPv6 parser, and opaque hosts are only checked and percent-encoded. Everything else is
 * percent-decoded, converted to an ASCII domain and, if its last label looks numeric, parsed as
 * IPv4. That order matters: the numeric test sees decoded text, so "%31.1" is treated like "1.1".
 * The functions share no state.
 */
#include "wendro/url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "wendro/core/utf8.h"
#include "wendro/url/percent_encode.h"
#include "wendro/url/url.h"

namespace wendro::url {
namespace {

// Returns at least one part, so callers may use back() at once: "" gives one empty part, and "a."
// gives "a" and an empty one.
std::vector<std::string_view> split_on_dot(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here, and it counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Catches 8 and 9 in octal numbers, so "09" is not a number.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Anything past 2^32 fails later; cap to keep the arithmetic in range.
    if (value > (1ull << 40)) value = 1ull << 40;
  }
  return value;
}

// Ignores one trailing dot. An all-digit last label counts even when it is no valid number: "a.09"
// returns true, so parse_ipv4 then rejects it instead of it passing as a domain.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dot(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dot(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error("invalid IPv4 address: too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return make_error("invalid IPv4 address: a part is not a number");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error("invalid IPv4 address: a part is out of range");
  }
  // The last part fills all the bytes the earlier ones leave. For "1.2.3" there are three numbers,
  // so the last may use two bytes and the limit is 1 << 16; the sum below then gives 1.2.0.3. The
  // check for more than four parts keeps this shift from reaching zero or wrapping.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error("invalid IPv4 address: out of range");
  std::uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xff);
    if (i) out += '.';
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the text without its brackets and fills eight 16-bit pieces from left to right. compress
// remembers the index just after a "::", and the pieces written from there on are moved to the end
// once the input is used up.
Result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  // Gives -1 past the end, so looking ahead needs no separate bounds check.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  auto fail = [](const char* why) {
    return make_error(std::string("invalid IPv6 address: ") + why);
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("it starts with a single \":\"");
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    // Keeps the writes to address below in bounds.
    if (piece_index == 8) return fail("too many pieces");
    // The colon after a piece is consumed further down, so a colon seen here is the second one of
    // a "::". It leaves one piece zero even if nothing else is missing.
    if (at(p) == ':') {
      if (compress != -1) return fail("more than one \"::\"");
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("an IPv4 part is empty");
      // The digits were read as hexadecimal; step back to read them again as decimal.
      p -= length;
      // An IPv4 part fills two pieces, so 6 is the last index where it can start.
      if (piece_index > 6) return fail("no room for an IPv4 part");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail("an IPv4 part is malformed");
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) {
          return fail("an IPv4 part is malformed");
        }
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            // A lone "0" is accepted, but another digit after it is refused, so "01" fails.
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail("an IPv4 part has a leading zero");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail("an IPv4 part is out of range");
          ++p;
        }
        // Two decimal numbers share a piece: 192 and 168 give 192 * 256 + 168, which is 0xc0a8.
        // The index moves on after the second and fourth number.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("an IPv4 part is too short");
      // The inner loop ran to the end of the input, so an IPv4 part can only come last.
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail("it ends with a single \":\"");
    } else if (at(p) != -1) {
      return fail("an invalid code point");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // For "1::2", compress is 2 and piece_index is 3, so one swap exchanges address[2] with
    // address[7], giving 1:0:0:0:0:0:0:2. The swaps run from the back, and zeros take the place of
    // the moved pieces.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("too few pieces");
  }
  // Serialize, compressing the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs, and starting from 1 leaves a
    // single zero piece uncompressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // After an earlier piece its own ":" is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    std::string piece;
    // The body runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      piece.insert(piece.begin(), kHex[v & 0xf]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    // "%" is not refused here, so opaque hosts may carry escapes. An empty opaque host is accepted
    // too, unlike an empty domain.
    if (is_forbidden_host_code_point(c)) {
      return make_error("invalid host: forbidden host code point");
    }
  }
  return percent_encode(input, EncodeSet::kC0Control);
}

// UTS #46 ToASCII, non-transitional, with CheckBidi and CheckJoiners. ICU always
// checks hyphens and DNS lengths; those errors count only when `be_strict`.
Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  UErrorCode status = U_ZERO_ERROR;
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                     UIDNA_NONTRANSITIONAL_TO_UNICODE;
  if (be_strict) options |= UIDNA_USE_STD3_RULES;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(uidna_openUTS46(options, &status),
                                                      &uidna_close);
  if (U_FAILURE(status)) return make_error("invalid domain: IDNA is not available");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length =
      uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                             out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU calls return at once when the status passed in is already a failure, so it must be reset
    // before the retry. On overflow, length holds the size needed.
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(length), '\0');
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return make_error("invalid domain: IDNA processing failed");
  // Faults in the name itself are reported in info.errors and leave status a success, so both must
  // be checked.
  uint32_t errors = info.errors;
  if (!be_strict) {
    errors &= ~static_cast<uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4);
  }
  if (errors != 0) return make_error("invalid domain: not a valid international domain name");
  // Cuts off the unused NUL padding, which domain_to_ascii would otherwise refuse as forbidden
  // code points.
  out.resize(static_cast<size_t>(length));
  return out;
}

bool is_ascii_text(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  auto u = static_cast<unsigned char>(c);
  // "%" is refused because the host was already decoded once: "%2541" becomes "%41" and fails here
  // rather than being decoded again.
  return is_forbidden_host_code_point(c) || u <= 0x1f || c == '%' || u == 0x7f;
}

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (is_ascii_text(domain) && !be_strict) {
    // ASCII domains are only lower-cased, whatever UTS #46 would say about them.
    result = ascii_lowercase(domain);
  } else {
    auto ascii = uts46_to_ascii(domain, be_strict);
    if (!ascii) return ascii;
    result = std::move(*ascii);
  }
  // Non-ASCII input can also end up empty, since characters such as a soft hyphen are mapped to
  // nothing and the empty-label error is masked when not strict.
  if (result.empty()) return make_error("invalid domain: empty host");
  // The check must follow the conversion, which can produce ASCII characters that were not in the
  // input, such as "%" from its full-width form.
  for (char c : result) {
    if (is_forbidden_domain_code_point(c)) {
      return make_error("invalid domain: forbidden domain code point");
    }
  }
  return result;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return make_error("invalid IPv6 address: missing \"]\"");
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain, false);
  if (!ascii) return ascii;
  // Once the last label looks numeric there is no falling back to a domain: "1.2.3.4.5" is an
  // error, not a name.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace wendro::url
