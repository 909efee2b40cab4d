#include "wendro/net/response_head.h"

#include <charconv>

#include "wendro/core/ascii.h"

namespace wendro::net {

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

bool is_token_text(std::string_view name) {
  return check_header_name(name).ok();
}

// A field value the page's Headers will take: no NUL, CR or LF.
bool is_field_value(std::string_view value) {
  for (char c : value) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}

}  // namespace

void HeadParser::feed(std::string_view line) {
  if (complete_) {
    // A new line after a finished block: a fresh block begins (after a redirect or an
    // interim answer); the finished block is kept until a status line replaces it.
    complete_ = false;
  }
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  if (line.empty()) {
    if (status_ != 0) complete_ = true;
    return;
  }
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 200 OK", "HTTP/2 204": version, status code, optional reason phrase.
    std::string_view rest = line.substr(5);
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return;
    rest.remove_prefix(space + 1);
    long code = 0;
    auto [end, ec] =
        std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), code);
    if (ec != std::errc() || end != rest.data() + 3 || code < 100 || code > 999) return;
    rest.remove_prefix(3);
    status_ = code;
    reason_ = latin1_to_utf8(trim_header_whitespace(rest));
    headers_.clear();
    location_.reset();
    return;
  }
  if (status_ == 0) return;  // no header before a status line
  if ((line.front() == ' ' || line.front() == '\t')) {
    // An obsolete folded continuation of the previous field's value.
    if (!headers_.empty()) {
      const std::string_view more = trim_header_whitespace(line);
      if (is_field_value(more) && !more.empty()) {
        std::string& value = headers_.back().second;
        if (!value.empty()) value.push_back(' ');
        value += latin1_to_utf8(more);
      }
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim_header_whitespace(line.substr(colon + 1));
  // The first location is kept as received, whatever it holds: where a redirect leads is
  // checked on the value the client itself follows.
  if (!location_ && !value.empty() && ascii_iequals(name, "location"))
    location_ = std::string(value);
  // A field the page could not hold (a name that is no token, a value with NUL) is dropped
  // rather than failing the whole answer.
  if (!is_token_text(name) || !is_field_value(value)) return;
  headers_.emplace_back(std::string(name), latin1_to_utf8(value));
}

const std::string& HeadParser::location() const {
  static const std::string kNone;
  return location_ ? *location_ : kNone;
}

ResponseHead HeadParser::head() const {
  ResponseHead head;
  head.status = status_;
  head.status_text = reason_.empty() ? std::string(reason_phrase(status_)) : reason_;
  head.headers = headers_;
  return head;
}

}  // namespace wendro::net
