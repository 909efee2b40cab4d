// The pieces of the fast JSON road that readers of a fixed shape share: simdjson's parsed
// document and the builder that turns one of its values into the value the full reader
// gives (or declines it). Only for the bridge's own readers; it brings in simdjson.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/ipc/fast_json.h"

namespace wendro::ipc {

class FastJsonBuilder {
 public:
  // `text` is the whole text the value comes from.
  FastJsonBuilder(std::string_view text, const FastJsonRules& rules) : text_(text), rules_(rules) {}

  // Builds `e`, found at nesting level `depth`, into `out`; `checked_keys`: no key twice in
  // it (when it is an object). False: the full reader must decide.
  bool build(simdjson::dom::element e, nlohmann::json& out, std::size_t depth, bool checked_keys);

  // A string value as the full reader would give it; false when it may not be.
  static bool string_is_plain(std::string_view s) { return !may_hold_surrogate(s); }
  // An integer value as the full reader would give it (a zero may have been "-0").
  bool integer_is_plain(std::int64_t v) { return v != 0 || !may_have_negative_zero(); }

 private:
  bool may_have_negative_zero();
  static bool may_hold_surrogate(std::string_view s);

  std::string_view text_;
  const FastJsonRules& rules_;
  int negative_zero_ = -1;
};

}  // namespace wendro::ipc
