// The one reader of JSON texts that pages send (script messages, "ipc" request bodies).
//
// A page may send any bytes, so the reader bounds what the rest of the program has to
// walk: values nest at most kMaxJsonDepth levels (copies, comparisons and serialisations
// of a JSON value recurse once per level, and a deeper value would overflow the stack),
// and a text longer than kMaxPageJsonBytes is refused before it is read.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/ipc/fast_json.h"

namespace wendro::ipc {

// Deepest nesting of arrays and objects accepted from a page; the top-level value is
// level 1, so "[[1]]" has depth 2.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Longest JSON text accepted from a page (its values take several times this in memory).
inline constexpr std::size_t kMaxPageJsonBytes = std::size_t{128} << 20;

// The reader's error texts for the two limits.
std::string depth_limit_text();
std::string size_limit_text(std::size_t size);

struct PageJsonRules {
  // Refuse a key that appears twice in the top-level object and in the object held by
  // this top-level key (when not empty); keys repeated elsewhere keep the last value.
  bool unique_top_keys = false;
  std::string_view unique_keys_member;
};

// Reads one JSON value that fills the whole text (blanks around it allowed). The error is
// the reader's text: the library's parse error, "duplicate field `<key>`", or the texts of
// the two limits. Common texts are read by the fast reader (fast_json.h), every other one
// by the library's. `padded`: at least 64 readable bytes follow the text.
//
// A reader keeps the fast reader's buffers between texts; one that reads a text per call
// is kept for the next (not for use by two threads at once).
class PageJsonReader {
 public:
  Result<nlohmann::json> read(std::string_view text, const PageJsonRules& rules = {},
                              bool padded = false);
  // The fast reader underneath, for readers of a fixed shape that try it first.
  FastJsonReader& fast() { return fast_; }

 private:
  FastJsonReader fast_;
};

// One text with a reader of its own.
Result<nlohmann::json> parse_page_json(std::string_view text, const PageJsonRules& rules = {},
                                       bool padded = false);
// The same read by the library's reader alone (what the fast reader is checked against).
Result<nlohmann::json> parse_page_json_with_library(std::string_view text,
                                                    const PageJsonRules& rules = {});

}  // namespace wendro::ipc
