// Content type of an asset answer: file-signature sniffing of the body, then the
// request path's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wendro::assets {

// The type of the first file signature that the body's leading bytes match.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

// The type for the text after the last "." of `path` (the whole path without one);
// exact, case-sensitive comparison; anything unknown is "text/html".
std::string_view mime_from_extension(std::string_view path);

// A request path ending in ".svg" goes by its extension; otherwise a sniffed type
// other than "text/plain" wins, and the extension decides the rest.
std::string_view content_type_for(std::span<const std::uint8_t> body,
                                  std::string_view request_path);

}  // namespace wendro::assets
