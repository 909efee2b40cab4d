// The fast road for reading the JSON texts that pages send: simdjson reads the text, and the
// value is built exactly as the full reader (nlohmann's, with the page rules) builds it.
//
// It answers only for texts it is sure about: a text that is not valid JSON, breaks a rule,
// or holds one of the few values where the two readers could differ (a numeric zero when
// the text has a "-0", a number outside what simdjson reads, an escaped lone surrogate)
// gets no answer, and the caller reads it with the full reader, which gives the value or
// the error text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}  // namespace simdjson::dom

namespace wendro::ipc {

struct FastJsonRules {
  // Deepest nesting of arrays and objects (the top-level value is level 1).
  std::size_t max_depth = 512;
  // No key twice in the top-level object, nor in the object under this top-level key
  // (when not empty).
  bool unique_top_keys = false;
  std::string_view unique_keys_member;
};

// Keeps simdjson's buffers from one text to the next, so that a reader that reads many
// small texts (the bridge reads one per call) allocates them once. Buffers grown for a
// large text are given back after it. Not for use by two threads at once.
class FastJsonReader {
 public:
  FastJsonReader();
  ~FastJsonReader();
  FastJsonReader(const FastJsonReader&) = delete;
  FastJsonReader& operator=(const FastJsonReader&) = delete;

  // `padded`: at least 64 readable bytes follow the text (read in place, else copied).
  std::optional<nlohmann::json> read(std::string_view text, const FastJsonRules& rules,
                                     bool padded = false);

  // Parses `text` with the same buffers and hands the parsed root to `use`, which must
  // not keep it; for readers of a fixed shape that take values from the document directly
  // (fast_json_builder.h). Nesting deeper than `max_depth` does not parse. Returns what
  // `use` returned, or false when the text does not parse.
  bool read_root(std::string_view text, std::size_t max_depth, bool padded,
                 const std::function<bool(const simdjson::dom::element&)>& use);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// One text with a reader of its own.
std::optional<nlohmann::json> read_json_fast(std::string_view text, const FastJsonRules& rules,
                                             bool padded = false);

}  // namespace wendro::ipc
