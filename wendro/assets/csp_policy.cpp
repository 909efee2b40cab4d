/*
 * Parses a policy into ordered directives, lets nonces and hashes be added to them, and renders
 * them back to header text. The filler is the link between page and policy: each nonce it writes
 * into the page is also listed in the directive, and a browser accepts the element only if the two
 * agree. Directive names and sources are compared exactly, with no case folding.
 */
#include "wendro/assets/csp_policy.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace wendro::assets {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and empty input gives one empty string. The
// result therefore has at least one element, which parse() relies on when it takes the front word.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find(sep, start);
    out.emplace_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

CspDirectives CspDirectives::parse(std::string_view policy) {
  CspDirectives out;
  for (const std::string& raw : split(policy, ';')) {
    const std::string_view piece = trim(raw);
    if (piece.empty()) continue;
    std::vector<std::string> words = split(piece, ' ');
    std::string name = std::move(words.front());
    words.erase(words.begin());
    // Assigning, not appending, is what makes a repeated directive replace the earlier sources
    // while keeping its place.
    out.sources(name) = std::move(words);
  }
  return out;
}

// The reference lasts only until a call that adds another directive, which may move the entries.
std::vector<std::string>& CspDirectives::sources(std::string_view name) {
  for (auto& [n, srcs] : entries_) {
    if (n == name) return srcs;
  }
  entries_.emplace_back(std::string(name), std::vector<std::string>{});
  return entries_.back().second;
}

std::string CspDirectives::render() const {
  std::string out;
  for (const auto& [name, srcs] : entries_) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& s : srcs) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

NonceBytesSource system_nonce_source() {
  return [] {
    std::array<std::uint8_t, 8> bytes{};
    // The kernel's generator; it blocks only until it is seeded at boot. Up to 256 bytes
    // come whole once it is; a page must not go out with a guessable nonce, so a kernel
    // without it ends the program as the crypto library did.
    ssize_t got;
    do {
      got = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(bytes.size())) std::abort();
    return bytes;
  };
}

std::string nonce_text(const std::array<std::uint8_t, 8>& bytes) {
  std::uint64_t v = 0;
  // Starts at the highest byte, so byte 0 ends up lowest: bytes 1, 2 and six zeros give 0x0201,
  // the text "513".
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[static_cast<std::size_t>(i)];
  return std::to_string(v);
}

void csp_nonce_filler(std::string& page, std::string_view placeholder, std::string_view directive,
                      CspDirectives& directives, std::span<const std::string_view> hashes,
                      const NonceBytesSource& random) {
  std::vector<std::string> nonces;
  // An empty placeholder would match at every position without moving `pos`, and the loop would
  // never end.
  if (!placeholder.empty()) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
      const std::size_t hit = page.find(placeholder, pos);
      if (hit == std::string::npos) break;
      out.append(page, pos, hit - pos);
      // Each occurrence gets its own nonce. The search stays on the old page text, so inserted
      // nonces aren't scanned again.
      nonces.push_back(nonce_text(random()));
      out += nonces.back();
      pos = hit + placeholder.size();
    }
    if (!nonces.empty()) {
      out.append(page, pos, std::string::npos);
      page = std::move(out);
    }
  }
  // Must return before sources(), which would create the directive; with an empty source list it
  // would block everything of its kind.
  if (nonces.empty() && hashes.empty()) return;
  std::vector<std::string>& sources = directives.sources(directive);
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace wendro::assets
