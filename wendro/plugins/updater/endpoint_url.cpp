/*
 * Prepares endpoint URLs for requests and for display. Both work on the serialised text; a
 * filled-in endpoint is parsed again, so values that make it invalid show up as an error.
 */
#include "wendro/plugins/updater/endpoint_url.h"

namespace wendro::plugins::updater {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues after the inserted text, so a value that contains the placeholder is not expanded
    // again and the loop ends.
    at += to.size();
  }
}

}  // namespace

// "1.2.0+5" becomes "1.2.0%2B5"; a bare "+" in a query is commonly read as a space.
std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : version) {
    if (c <= 0x1F || c == '+' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<url::Url> fill_endpoint(const url::Url& endpoint, std::string_view encoded_version,
                               std::string_view target, std::string_view arch) {
  std::string text = endpoint.href();
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  replace_all(text, "%7B%7Barch%7D%7D", arch);
  replace_all(text, "{{current_version}}", encoded_version);
  replace_all(text, "{{target}}", target);
  replace_all(text, "{{arch}}", arch);
  return url::parse_url(text);
}

std::string url_without_credentials(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto authority = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority);
  const auto at = url.rfind('@', authority_end == std::string::npos ? url.size() : authority_end);
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

}  // namespace wendro::plugins::updater
