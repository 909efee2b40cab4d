// The head of an HTTP response (status, reason, headers) read from the header lines that
// libcurl hands over, one block per response: interim (1xx) answers and followed
// redirects each bring a block of their own, and the last complete block is the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wendro/net/request.h"

namespace wendro::net {

struct ResponseHead {
  long status = 0;
  std::string status_text;  // the reason phrase, or the usual one when the server sent none
  HeaderPairs headers;      // in arrival order, as UTF-8 (each received byte one code point)
  std::string url;          // the URL that answered (after redirects)
};

// The usual reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string_view reason_phrase(long status);

// Received bytes as UTF-8 text, each byte one code point (header values are byte strings).
std::string latin1_to_utf8(std::string_view bytes);

class HeadParser {
 public:
  // Reads one line ("\r\n" or "\n" at its end, or none). A status line starts a new block;
  // the empty line ends it, and then `block_complete()` holds until the next line.
  void feed(std::string_view line);
  bool block_complete() const { return complete_; }
  bool has_status() const { return status_ != 0; }
  long status() const { return status_; }
  // Whether the block so far names a "location".
  bool has_location() const { return location_.has_value(); }
  // The value of the block's first "location" field as received (the one a client follows),
  // surrounding whitespace removed; "" when there is none.
  const std::string& location() const;
  // The head read so far (the URL is left to the caller).
  ResponseHead head() const;

 private:
  long status_ = 0;
  std::string reason_;
  HeaderPairs headers_;
  std::optional<std::string> location_;
  bool complete_ = false;
};

}  // namespace wendro::net
