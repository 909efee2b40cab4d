/*
 * Checks a request's headers in a fixed order and reads its body as a separate step. The first
 * header that fails ends the parse with its text, so the order decides which error a page sees.
 * The resulting head carries the body kind, which the caller hands to one of the two body
 * functions. The page key is only copied out here; nothing in these steps compares it.
 */
#include "wendro/ipc/scheme_request.h"

#include <optional>
#include <string_view>

#include "wendro/core/ascii.h"
#include "wendro/ipc/page_json.h"
#include "wendro/ipc/wire_text.h"
#include "wendro/url/percent_encode.h"
#include "wendro/url/url.h"

namespace wendro::ipc {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Returns `i` itself when no token starts there, which the callers use to detect an empty name or
// value.
std::size_t token_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_tchar(s[i])) ++i;
  return i;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Names match in any case and the first match wins. The pointer leads into the request, so it
// holds only while the headers stay unchanged.
const std::string* find_header(const SchemeRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (ascii_iequals(n, name)) return &v;
  }
  return nullptr;
}

// A header that must be present and readable as text.
Result<std::string> text_header(const SchemeRequest& request, std::string_view name,
                                const char* missing, const char* not_text) {
  const std::string* value = find_header(request, name);
  if (!value) return make_error(missing);
  if (!header_value_is_text(*value)) return make_error(not_text);
  return *value;
}

// Tells three failures apart, each with its own text: the header is absent, its value is not text,
// or the text is no decimal 32-bit number.
Result<std::uint32_t> id_header(const SchemeRequest& request, std::string_view name,
                                const char* missing, const char* not_text, const char* not_number) {
  auto text = text_header(request, name, missing, not_text);
  if (!text) return make_error(text.error());
  auto id = parse_decimal_u32(*text);
  if (!id) return make_error(not_number);
  return *id;
}

}  // namespace

// Walks the text once with an index. For "a/b;c=d" the type ends at 1, the subtype at 3, the name
// at 5 and the value at 7, which is the length, so it is valid. "a/b;" fails, because a parameter
// name must follow each semicolon.
bool is_valid_media_type(std::string_view s) {
  std::size_t i = token_end(s, 0);
  if (i == 0 || i >= s.size() || s[i] != '/') return false;
  std::size_t j = token_end(s, i + 1);
  if (j == i + 1) return false;
  while (true) {
    j = skip_blanks(s, j);
    if (j == s.size()) return true;
    if (s[j] != ';') return false;
    j = skip_blanks(s, j + 1);
    const std::size_t name_end = token_end(s, j);
    if (name_end == j || name_end >= s.size() || s[name_end] != '=') return false;
    j = name_end + 1;
    if (j < s.size() && s[j] == '"') {
      ++j;
      while (j < s.size() && s[j] != '"') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string. If the text ends in a backslash, j passes the end by one, which the `>=` test
        // below still catches.
        if (s[j] == '\\') ++j;
        ++j;
      }
      if (j >= s.size()) return false;
      ++j;
    } else {
      const std::size_t value_end = token_end(s, j);
      if (value_end == j) return false;
      j = value_end;
    }
  }
}

Result<SchemeCallHead> parse_scheme_call(SchemeRequest request, std::string_view valid_origin) {
  SchemeCallHead head;

  // 1. Content type: absent means raw bytes.
  const std::string* content_type = find_header(request, "Content-Type");
  // Only the syntax is judged here. Whether the type is one that can be read is asked after the
  // ids, so a malformed type is reported before a missing key, and an unsupported one after it.
  if (content_type &&
      (!header_value_is_text(*content_type) || !is_valid_media_type(trim(*content_type)))) {
    return make_error("unknown content type");
  }

  // 2. Page key.
  auto key = text_header(request, "Wendro-Invoke-Key", "missing Wendro-Invoke-Key header",
                         "Wendro invoke key header value must be a string");
  if (!key) return make_error(key.error());
  head.page_key = std::move(key).value();

  // 3. Origin: a valid absolute URL.
  auto origin = text_header(request, "Origin", "missing Origin header",
                            "Origin header value must be a string");
  if (!origin) return make_error(origin.error());
  // The shortcut needs an exact match with a known origin; an empty `valid_origin` means none is
  // known, and the header is then parsed.
  if ((valid_origin.empty() || *origin != valid_origin) && !url::parse_url(*origin)) {
    return make_error("Origin header is not a valid URL");
  }
  head.origin = std::move(origin).value();

  // 4. and 5. Callback and error ids.
  auto callback = id_header(request, "Wendro-Callback", "missing Wendro-Callback header",
                            "Wendro callback header value must be a string",
                            "Wendro callback header value must be a numeric string");
  if (!callback) return make_error(callback.error());
  head.callback = *callback;
  auto error = id_header(request, "Wendro-Error", "missing Wendro-Error header",
                         "Wendro error header value must be a string",
                         "Wendro error header value must be a numeric string");
  if (!error) return make_error(error.error());
  head.error = *error;

  // 6. (first half) The two media types that are read; parameters are not accepted.
  if (content_type) {
    // The whole value is compared, so "Application/JSON" matches but "application/json;
    // charset=utf-8" is refused although its syntax is valid. Without the header the kind stays
    // Bytes.
    const std::string essence = url::ascii_lowercase(trim(*content_type));
    if (essence == "application/octet-stream") {
      head.body_kind = BodyKind::Bytes;
    } else if (essence == "application/json") {
      head.body_kind = BodyKind::Json;
    } else {
      return make_error("content type " + std::string(trim(*content_type)) + " is not implemented");
    }
  }

  // Drops the leading slash before decoding, so "/a%20b" names the command "a b". An empty path
  // starts at 0, because substr(1) on it would throw.
  head.command =
      percent_decode_lossy(std::string_view(request.path).substr(request.path.empty() ? 0 : 1));
  // Moves the strings out of the request, so this must stay the last use of its headers;
  // `content_type` points into them.
  for (auto& [name, value] : request.headers) {
    head.headers.emplace_hint(head.headers.end(), std::move(name), std::move(value));
  }
  return head;
}

namespace {

// An empty text never reaches the reader, which would report a parse error. A body of blanks alone
// does reach it and fails.
Result<Body> parse_json_body(std::string_view text, bool padded, PageJsonReader& reader) {
  if (text.empty()) return Body(nlohmann::json::object());
  auto value = reader.read(text, {}, padded);
  if (!value) return make_error(value.error());
  return Body(std::move(value).value());
}

}  // namespace

// The bytes are moved through without a copy. JSON is read with `padded` false, since a plain byte
// vector promises nothing readable past its end.
Result<Body> parse_scheme_body(BodyKind kind, Bytes body) {
  if (kind == BodyKind::Bytes) return Body(std::move(body));
  PageJsonReader reader;
  return parse_json_body(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                         false, reader);
}

// Raw bytes are copied, because the buffer stays with the caller. Passing `padded` as true relies
// on the buffer keeping at least 64 readable bytes after its text.
Result<Body> parse_scheme_body_in_place(BodyKind kind, const BodyBuffer& body,
                                        PageJsonReader& reader) {
  if (kind == BodyKind::Bytes) return Body(Bytes(body.data(), body.data() + body.size()));
  return parse_json_body(body.text(), true, reader);
}

}  // namespace wendro::ipc
