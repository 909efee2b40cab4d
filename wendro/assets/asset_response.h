// The answer to one request on the "wendro" asset scheme, made without the web view:
// request URI and window origin in, status, ordered headers and body out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendro/assets/asset_source.h"
#include "wendro/assets/csp_policy.h"
#include "wendro/core/logger.h"

namespace wendro::assets {

inline constexpr std::string_view kAssetScheme = "wendro";
inline constexpr std::string_view kAssetOrigin = "wendro://localhost";
inline constexpr std::string_view kManagerLogTarget = "wendro::manager";

// The security settings that shape the answers.
struct AssetSchemeSettings {
  std::optional<std::string> csp;                                  // the configured policy text
  std::vector<std::pair<std::string, std::string>> extra_headers;  // added to every answer
  // Directives left without nonces and hashes; `exempt_all_directives` leaves all.
  bool exempt_all_directives = false;
  std::vector<std::string> exempt_directives;
};

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order added
  std::vector<std::uint8_t> body;

  // The value of the first header named `name` (ASCII case ignored), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

// "%XX" becomes its byte; every other byte stays; the result is made valid UTF-8
// (invalid sequences become U+FFFD).
std::string percent_decode_lossy(std::string_view text);

// The Content-Security-Policy of the page `served_key`; replaces the nonce
// placeholders in `page`.
std::string build_page_csp(const AssetSchemeSettings& settings, std::string_view policy,
                           const AssetSource& source, std::string_view served_key,
                           std::string& page, const NonceBytesSource& random);

// Answers one request; logs the fallbacks (debug) and a failure (error) to `logger`.
AssetResponse answer_asset_request(std::string_view request_uri, std::string_view window_origin,
                                   const AssetSource& source, const AssetSchemeSettings& settings,
                                   const NonceBytesSource& random, const Logger& logger);

}  // namespace wendro::assets
