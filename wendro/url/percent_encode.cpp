#include "wendro/url/percent_encode.h"

#include <array>

namespace wendro::url {
namespace {

constexpr std::array<unsigned char, 128> make_table() {
  // Each bit says the code point belongs to the set with that bit's EncodeSet value.
  std::array<unsigned char, 128> t{};
  auto add_from = [&t](int first_set, std::string_view chars) {
    for (char c : chars) {
      for (int s = first_set; s <= static_cast<int>(EncodeSet::kFormUrlencoded); ++s) {
        t[static_cast<unsigned char>(c)] |= static_cast<unsigned char>(1u << s);
      }
    }
  };
  for (int c = 0; c < 0x20; ++c) t[c] = 0xff;
  t[0x7f] = 0xff;
  constexpr int kFragment = static_cast<int>(EncodeSet::kFragment);
  constexpr int kQuery = static_cast<int>(EncodeSet::kQuery);
  constexpr int kSpecialQuery = static_cast<int>(EncodeSet::kSpecialQuery);
  constexpr int kPath = static_cast<int>(EncodeSet::kPath);
  constexpr int kUserinfo = static_cast<int>(EncodeSet::kUserinfo);
  constexpr int kComponent = static_cast<int>(EncodeSet::kComponent);
  constexpr int kForm = static_cast<int>(EncodeSet::kFormUrlencoded);
  // The fragment set is not a subset of the query set (the back tick), so it is
  // added to its own bit, and to the path set onwards where it belongs as well.
  t[' '] |= 1u << kFragment;
  t['"'] |= 1u << kFragment;
  t['<'] |= 1u << kFragment;
  t['>'] |= 1u << kFragment;
  t['`'] |= 1u << kFragment;
  add_from(kQuery, " \"#<>");
  add_from(kSpecialQuery, "'");
  // The special-query set adds "'" which the path set does not contain.
  for (int s = kPath; s <= kForm; ++s) {
    if (s != kForm) t['\''] &= static_cast<unsigned char>(~(1u << s));
  }
  add_from(kPath, "?^`{}");
  add_from(kUserinfo, "/:;=@[\\]|");
  add_from(kComponent, "$%&+,");
  add_from(kForm, "!'()~");
  return t;
}

constexpr std::array<unsigned char, 128> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c >= 0x80) return true;
  return (kTable[c] >> static_cast<int>(set)) & 1u;
}

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  percent_encode_append(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_ascii_hex_digit(char c) {
  return hex_value(c) >= 0;
}
bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace wendro::url
