// A request on the bridge's "ipc" URL scheme, and the parse steps that turn it into a call.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/ipc/body_buffer.h"
#include "wendro/ipc/page_json.h"

namespace wendro::ipc {

// The parts of a scheme request that the parse steps look at. The body is not here: it
// is read only once the page key has been found right (see Bridge).
struct SchemeRequest {
  std::string method;
  std::string path;  // the URL's path as sent, percent-encoded, with its leading "/"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, values as bytes
};

// How the body is to be read, decided from the "Content-Type" header.
enum class BodyKind { Bytes, Json };

// A POST that passed the header steps.
struct SchemeCallHead {
  std::string command;  // percent-decoded, invalid UTF-8 replaced
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string page_key;
  std::string origin;  // the "Origin" header; a valid absolute URL
  Headers headers;     // every header of the request
  BodyKind body_kind = BodyKind::Bytes;
};

// The parse steps of a POST up to the body, in order; the first failure's text is the
// answer (500, text/plain). The media type is decided here, before the body is touched.
// The request's headers move into the call. `valid_origin`: an Origin already found to be
// a valid URL (a page sends the same one with every call); it is not parsed again.
Result<SchemeCallHead> parse_scheme_call(SchemeRequest request, std::string_view valid_origin = {});

// The last parse step: the body as raw bytes, or as JSON (an empty body is the empty
// object); a JSON body that does not parse fails with the JSON reader's text.
Result<Body> parse_scheme_body(BodyKind kind, Bytes body);
// The same for a body read into a BodyBuffer; JSON is read in place by `reader`.
Result<Body> parse_scheme_body_in_place(BodyKind kind, const BodyBuffer& body,
                                        PageJsonReader& reader);

// True when `value` is a valid media type: type "/" subtype, then parameters
// "; name=value" (value a token or a quoted string).
bool is_valid_media_type(std::string_view value);

}  // namespace wendro::ipc
