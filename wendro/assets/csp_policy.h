// Content-Security-Policy of the built-in pages: the configured policy parsed into
// directives, nonces and hashes added per page, and the header text rendered again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendro::assets {

// Directives in the order first named; a later directive of the same name replaces
// the earlier one's sources in place.
class CspDirectives {
 public:
  // Splits at ";", trims each piece, skips empty ones, splits at single spaces.
  static CspDirectives parse(std::string_view policy);

  // The sources of `name`, created empty at the end when absent.
  std::vector<std::string>& sources(std::string_view name);
  const std::vector<std::pair<std::string, std::vector<std::string>>>& entries() const {
    return entries_;
  }
  // "name src src; name src".
  std::string render() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
};

// 8 random bytes per nonce.
using NonceBytesSource = std::function<std::array<std::uint8_t, 8>()>;

// The system's random source (the kernel's getrandom).
NonceBytesSource system_nonce_source();

// The nonce text: the bytes as an unsigned 64-bit little-endian integer, in decimal.
std::string nonce_text(const std::array<std::uint8_t, 8>& bytes);

// Replaces every `placeholder` in `page` with a fresh nonce; when a nonce was made or
// `hashes` is not empty, extends `directive` with "'self'" (unless present), one
// "'nonce-N'" per nonce and the hash sources.
void csp_nonce_filler(std::string& page, std::string_view placeholder, std::string_view directive,
                      CspDirectives& directives, std::span<const std::string_view> hashes,
                      const NonceBytesSource& random);

}  // namespace wendro::assets
