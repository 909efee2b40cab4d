#include "wendro/ipc/json_writer.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendro::ipc {

namespace {

using json = nlohmann::json;

// 0: copied as it is; otherwise the escape's second character ('u' for \u00XX).
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscapes = make_escapes();

// True when one of the eight bytes may need an escape (below 0x20, '"' or '\\'); never
// false for a word that holds one.
inline bool may_need_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  const std::uint64_t q = w ^ (kOnes * '"');
  const std::uint64_t b = w ^ (kOnes * '\\');
  return (below_space | ((q - kOnes) & ~q & kHigh) | ((b - kOnes) & ~b & kHigh)) != 0;
}

// The first byte from `p` on that needs an escape, or `end`; sixteen bytes at a time where
// the processor has SSE2 (every x86-64 one), then eight.
const char* find_escape(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte at or above 0x20 (unsigned) is its own maximum with 0x20.
    const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(v, space), v);
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(special, _mm_xor_si128(printable, _mm_set1_epi8(-1))));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (may_need_escape(w)) break;
      p += 8;
    }
    const char* stop = end - p > 8 ? p + 8 : end;
    for (; p < stop; ++p) {
      if (kEscapes[static_cast<unsigned char>(*p)]) return p;
    }
    if (p == end) return end;
  }
}

void append_string(const std::string& s, std::string& out) {
  // A long string grows the text once, not step by step (growth stays geometric), with
  // room for the few characters a caller closes the text with (an answer script's ")"),
  // which would otherwise move the whole text once more.
  constexpr std::size_t kClosingRoom = 64;
  if (s.size() >= 4096) out.reserve(out.size() + s.size() + 2 + kClosingRoom);
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    p = find_escape(p, end);
    out.append(run, p);
    if (p == end) break;
    const char e = kEscapes[static_cast<unsigned char>(*p)];
    out.push_back('\\');
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      out += "u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(e);
    }
    ++p;
  }
  out.push_back('"');
}

template <class T>
void append_integer(T v, std::string& out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// True when the fast writer writes `value` exactly as the library would: every string
// (and key) is UTF-8, and there is no binary or discarded value.
bool plain(const json& value) {
  std::vector<const json*> stack{&value};
  while (!stack.empty()) {
    const json* v = stack.back();
    stack.pop_back();
    switch (v->type()) {
      case json::value_t::string: {
        const auto& s = v->get_ref<const std::string&>();
        if (!simdjson::validate_utf8(s.data(), s.size())) return false;
        break;
      }
      case json::value_t::object:
        for (const auto& [key, item] : v->get_ref<const json::object_t&>()) {
          if (!simdjson::validate_utf8(key.data(), key.size())) return false;
          stack.push_back(&item);
        }
        break;
      case json::value_t::array:
        for (const auto& item : v->get_ref<const json::array_t&>()) stack.push_back(&item);
        break;
      case json::value_t::binary:
      case json::value_t::discarded:
        return false;
      default:
        break;
    }
  }
  return true;
}

void write(const json& value, std::string& out) {
  // Iterative, so that nesting depth costs heap, not stack.
  struct Frame {
    const json* container;
    json::const_iterator next;
  };
  std::vector<Frame> stack;
  const json* v = &value;
  for (;;) {
    if (v) {
      switch (v->type()) {
        case json::value_t::object:
          out.push_back('{');
          stack.push_back({v, v->cbegin()});
          break;
        case json::value_t::array:
          out.push_back('[');
          stack.push_back({v, v->cbegin()});
          break;
        case json::value_t::string:
          append_string(v->get_ref<const std::string&>(), out);
          break;
        case json::value_t::number_unsigned:
          append_integer(v->get<std::uint64_t>(), out);
          break;
        case json::value_t::number_integer:
          append_integer(v->get<std::int64_t>(), out);
          break;
        case json::value_t::boolean:
          out += v->get<bool>() ? "true" : "false";
          break;
        case json::value_t::null:
          out += "null";
          break;
        default:  // floats: the library's own shortest form
          out += v->dump();
          break;
      }
      v = nullptr;
    }
    if (stack.empty()) return;
    Frame& f = stack.back();
    const bool is_object = f.container->is_object();
    if (f.next == f.container->cend()) {
      out.push_back(is_object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (f.next != f.container->cbegin()) out.push_back(',');
    if (is_object) {
      append_string(f.next.key(), out);
      out.push_back(':');
    }
    v = &*f.next;
    ++f.next;
  }
}

}  // namespace

Status append_json(const nlohmann::json& value, std::string& out) {
  if (!plain(value)) {
    try {
      out += value.dump();
      return {};
    } catch (const json::exception& e) {
      return make_error(e.what());
    }
  }
  write(value, out);
  return {};
}

}  // namespace wendro::ipc
