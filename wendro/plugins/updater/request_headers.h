// Extra request headers a page gives as [name, value] pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/ipc/arguments.h"

namespace wendro::plugins::updater {

// One [name, value] pair as the page sends it (both texts).
struct HeaderPair {
  std::string name;
  std::string value;
};

// Header names in lower case with their values, in the order they were added.
class RequestHeaders {
 public:
  // How a repeated name is taken: the later value replaces the earlier one, or both stay.
  enum class Repeat { Replace, Append };
  // Checks and adds the pairs in order. Texts: "invalid HTTP header name", "failed to parse
  // header value" (a byte other than tab, 0x20-0x7E or 0x80 and above).
  static Result<RequestHeaders> from_pairs(const std::vector<HeaderPair>& pairs, Repeat repeat);

  bool contains(std::string_view lower_name) const;
  // Adds `value` under `lower_name` unless the name is present.
  void add_default(std::string lower_name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace wendro::plugins::updater

namespace wendro::ipc {

// A [name, value] pair: an array of exactly two texts.
template <>
struct ArgReader<plugins::updater::HeaderPair> {
  static Result<plugins::updater::HeaderPair, ArgError> read(const nlohmann::json& v,
                                                             const CommandCall& call);
};

}  // namespace wendro::ipc
