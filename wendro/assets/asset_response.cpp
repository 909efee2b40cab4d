/*
 * Turns a request URI into a finished answer: the URI is reduced to a path, the path is looked up
 * with fallbacks, pages get their nonces and policy, and type and header checks come last. Filling
 * nonces changes the page text and the policy together, so both are done before the body is stored
 * and its type sniffed. A missing asset or an unusable header value ends in the same plain-text
 * 500 answer, which carries none of the configured extra headers.
 */
#include "wendro/assets/asset_response.h"

#include "wendro/url/percent_encode.h"

#include <glib.h>

#include <algorithm>

#include "wendro/assets/content_type.h"
#include "wendro/core/ascii.h"
#include "wendro/core/handle.h"

namespace wendro::assets {
namespace {

constexpr std::string_view kScriptNoncePlaceholder = "__WENDRO_SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__WENDRO_STYLE_NONCE__";

// GLib counts a NUL inside the given length as invalid and replaces it too, so copying up to the
// terminator loses no text.
std::string make_valid_utf8(std::string_view bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(valid.get());
}

// A header value the answer cannot carry: line breaks or NUL would split or cut it.
bool valid_header_value(std::string_view value) {
  // The length 3 is spelled out because a plain literal would end at its NUL.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool exempt(const AssetSchemeSettings& settings, std::string_view directive) {
  if (settings.exempt_all_directives) return true;
  return std::find(settings.exempt_directives.begin(), settings.exempt_directives.end(),
                   directive) != settings.exempt_directives.end();
}

AssetResponse failure_answer(std::string_view window_origin, std::string text) {
  AssetResponse r;
  r.status = 500;
  r.headers.emplace_back("Content-Type", "text/plain");
  // The origin may itself be the value that failed the check, so it is tested again here and
  // dropped if bad.
  if (valid_header_value(window_origin)) {
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
  }
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // The returned view points into `headers` and is invalid once that entry changes or the answer
    // is gone.
    if (ascii_iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::string percent_decode_lossy(std::string_view text) {
  // Repair must follow decoding: the two bytes of "%C3%A9" form one character only once both are
  // decoded.
  return make_valid_utf8(url::percent_decode(text));
}

std::string build_page_csp(const AssetSchemeSettings& settings, std::string_view policy,
                           const AssetSource& source, std::string_view served_key,
                           std::string& page, const NonceBytesSource& random) {
  // Parsed afresh for each page, so nonces of one answer don't pile up in the next.
  CspDirectives directives = CspDirectives::parse(policy);
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  for (const ContentHash& h : source.content_hashes(served_key)) {
    (h.kind == HashKind::Script ? script_hashes : style_hashes).push_back(h.source);
  }
  // For an exempt directive the filler doesn't run at all, so its placeholders also stay in the
  // page as they are.
  if (!exempt(settings, "script-src")) {
    csp_nonce_filler(page, kScriptNoncePlaceholder, "script-src", directives, script_hashes,
                     random);
  }
  if (!exempt(settings, "style-src")) {
    csp_nonce_filler(page, kStyleNoncePlaceholder, "style-src", directives, style_hashes, random);
  }
  return directives.render();
}

AssetResponse answer_asset_request(std::string_view request_uri, std::string_view window_origin,
                                   const AssetSource& source, const AssetSchemeSettings& settings,
                                   const NonceBytesSource& random, const Logger& logger) {
  std::string_view uri = request_uri.substr(0, request_uri.find_first_of("?#"));
  std::string_view raw_path;
  // A URI that lacks the origin prefix leaves the path empty, which leads to index.html below.
  if (uri.starts_with(kAssetOrigin)) raw_path = uri.substr(kAssetOrigin.size());

  AssetResponse answer;
  answer.status = 200;
  for (const auto& header : settings.extra_headers) answer.headers.push_back(header);
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));

  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  const std::string decoded = percent_decode_lossy(raw_path);
  const std::string request_path = decoded.empty()
                                       ? std::string("index.html")
                                       : (decoded.front() == '/' ? decoded.substr(1) : decoded);

  // For "/docs/" the request path is "docs": the keys tried are "/docs", "/docs.html",
  // "/docs/index.html" and "/index.html".
  std::string served_key = asset_key(request_path);
  std::optional<std::vector<std::uint8_t>> bytes = source.load_asset(served_key);
  const std::string fallbacks[] = {request_path + ".html", request_path + "/index.html",
                                   "index.html"};
  for (const std::string& candidate : fallbacks) {
    if (bytes) break;
    logger.log(LogLevel::Debug, kManagerLogTarget,
               "Asset `" + request_path + "` not found; fallback to " + candidate);
    // The key must follow the candidate, since it decides below whether this is a page and which
    // hashes apply.
    served_key = asset_key(candidate);
    bytes = source.load_asset(served_key);
  }
  if (!bytes) {
    logger.error(kManagerLogTarget, "AssetNotFound(\"" + request_path + "\")");
    return failure_answer(window_origin, "asset not found: " + request_path);
  }

  std::optional<std::string> csp;
  // Tested on the served key, so "/about" answered from "/about.html" is still treated as a page.
  if (served_key.ends_with(".html")) {
    std::string page = make_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (settings.csp) {
      csp = build_page_csp(settings, *settings.csp, source, served_key, page, random);
    }
    answer.body.assign(page.begin(), page.end());
  } else {
    answer.body = std::move(*bytes);
  }

  answer.headers.emplace_back("Content-Type",
                              std::string(content_type_for(answer.body, request_path)));
  if (csp) answer.headers.emplace_back("Content-Security-Policy", *csp);

  // Checked after the last header is added, so configured headers, origin and policy are all
  // covered; one bad value discards the whole answer.
  for (const auto& [name, value] : answer.headers) {
    if (!valid_header_value(value)) {
      return failure_answer(window_origin, "invalid value of header " + name);
    }
  }
  return answer;
}

}  // namespace wendro::assets
