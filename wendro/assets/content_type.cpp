/*
 * Picks a content type in two stages: signatures in the body first, then the extension of the
 * request path. Sniffing walks the binary table in order and turns to HTML, XML and script
 * openings only when no entry fits. Formats without a signature here, such as CSS, JavaScript and
 * JSON, normally fall through to the extension table, which always yields a type. The returned
 * views point to string literals, so callers may keep them.
 */
#include "wendro/assets/content_type.h"

#include <array>
#include <cstring>

namespace wendro::assets {
namespace {

bool starts_with(std::span<const std::uint8_t> body, std::string_view prefix) {
  // The size test comes first so that memcmp can't read past a short body.
  return body.size() >= prefix.size() &&
         std::memcmp(body.data(), prefix.data(), prefix.size()) == 0;
}

// Only the body's letters are raised to upper case, so `marker` must be written in upper case:
// "<!doctype html" matches "<!DOCTYPE HTML", but a marker with a lower-case letter could never
// match.
bool ascii_iequal_prefix(std::span<const std::uint8_t> body, std::string_view marker) {
  if (body.size() < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    unsigned char a = body[i];
    unsigned char b = static_cast<unsigned char>(marker[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// A binary signature: the body holds `magic` at `offset`.
struct Signature {
  // Not zero where the mark follows other data: "WEBP" comes after "RIFF" and a four-byte size,
  // hence 8, and "ftyp" after a four-byte box size, hence 4.
  std::size_t offset;
  // Needs an sv literal, whose length counts embedded NULs. Some values are split in two because a
  // hex escape swallows every hex digit after it: "\x7fELF" in one piece would take the E into the
  // escape.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Ordered: executables and bytecode, images, video, audio, fonts (TrueType before
// OpenType), archives and other application formats. Text kinds follow in code.
constexpr std::array kSignatures{
    Signature{0,
              "\x7f"
              "ELF"sv,
              "application/x-executable"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{4, "ftypisom"sv, "video/mp4"},
    Signature{4, "ftypmp42"sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{0, "OTTO\x00"sv, "application/font-sfnt"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b\x08"sv, "application/gzip"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{0,
              "\xfd"
              "7zXZ\x00"sv,
              "application/x-xz"},
    Signature{0, "SQLite format 3\x00"sv, "application/vnd.sqlite3"},
};

// The order doesn't affect the result: "<BODY>" passes the prefix test for "<B", fails on the O
// that follows, and is matched later by its own entry.
constexpr std::array<std::string_view, 17> kHtmlMarkers{"<!DOCTYPE HTML",
                                                        "<HTML",
                                                        "<HEAD",
                                                        "<SCRIPT",
                                                        "<IFRAME",
                                                        "<H1",
                                                        "<DIV",
                                                        "<FONT",
                                                        "<TABLE",
                                                        "<A",
                                                        "<STYLE",
                                                        "<TITLE",
                                                        "<B",
                                                        "<BODY",
                                                        "<BR",
                                                        "<P",
                                                        "<!--"};

bool is_html(std::span<const std::uint8_t> body) {
  std::size_t i = 0;
  // Leading whitespace is skipped for HTML only; the XML and script tests look at the very first
  // byte.
  while (i < body.size() && (body[i] == '\t' || body[i] == '\n' || body[i] == '\f' ||
                             body[i] == '\r' || body[i] == ' ')) {
    ++i;
  }
  const auto rest = body.subspan(i);
  for (std::string_view marker : kHtmlMarkers) {
    // The byte after the marker must exist and close the tag name. So "<a href" matches "<A",
    // while "<article>" does not, and a body that ends right after the marker is no match either.
    if (ascii_iequal_prefix(rest, marker) && rest.size() > marker.size() &&
        (rest[marker.size()] == '>' || rest[marker.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  for (const Signature& s : kSignatures) {
    // The offset is checked before subspan, which is undefined beyond the end: a 5-byte body skips
    // the entry at offset 8. The first match wins, so a more specific signature must stand before
    // a shorter one that it begins with.
    if (body.size() >= s.offset && starts_with(body.subspan(s.offset), s.magic)) return s.type;
  }
  if (is_html(body)) return "text/html";
  if (starts_with(body, "<?xml")) return "text/xml";
  if (starts_with(body, "#!")) return "text/x-shellscript";
  return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // "app.min.js" gives "js". A path without a dot, such as "about", is looked up whole, finds no
  // row and ends as "text/html".
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Row kTable[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

std::string_view content_type_for(std::span<const std::uint8_t> body,
                                  std::string_view request_path) {
  // An SVG file often opens with "<?xml", which sniffing would report as "text/xml", so the body
  // isn't consulted for it.
  if (!request_path.ends_with(".svg")) {
    const auto sniffed = sniff_content_type(body);
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  // Reached when the body gave no usable type, as for a typical "app.js", which becomes
  // "text/javascript".
  return mime_from_extension(request_path);
}

}  // namespace wendro::assets
