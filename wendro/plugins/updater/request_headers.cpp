/*
 * Checks the header pairs a page supplies and keeps them as an ordered list under lower-case
 * names, and decodes such pairs from JSON. Names are lowered once on entry and later compared byte
 * for byte, so lookups and defaults must be asked for in lower case. Defaults belong after the
 * page's pairs, because a default gives way to a name already present.
 */
#include "wendro/plugins/updater/request_headers.h"

#include <algorithm>

namespace wendro::plugins::updater {

namespace {

bool token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refuses control characters other than tab, and 0x7F. Carriage return and line feed are among
// them, so a value cannot break into a second header line.
bool value_byte(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
}

}  // namespace

// The first bad pair fails the whole list. An empty value passes, an empty name does not.
Result<RequestHeaders> RequestHeaders::from_pairs(const std::vector<HeaderPair>& pairs,
                                                  Repeat repeat) {
  RequestHeaders out;
  for (const auto& [name, value] : pairs) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return token_char(static_cast<unsigned char>(c));
        }))
      return make_error("invalid HTTP header name");
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return value_byte(static_cast<unsigned char>(c)); }))
      return make_error("failed to parse header value");
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (repeat == Repeat::Replace) {
      // Erasing before appending moves a replaced name to the end: A, B, a leaves b, a.
      std::erase_if(out.entries_, [&](const auto& e) { return e.first == lower; });
    }
    out.entries_.emplace_back(std::move(lower), value);
  }
  return out;
}

bool RequestHeaders::contains(std::string_view lower_name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e.first == lower_name; });
}

void RequestHeaders::add_default(std::string lower_name, std::string value) {
  if (!contains(lower_name)) entries_.emplace_back(std::move(lower_name), std::move(value));
}

}  // namespace wendro::plugins::updater

namespace wendro::ipc {

Result<plugins::updater::HeaderPair, ArgError> ArgReader<plugins::updater::HeaderPair>::read(
    const nlohmann::json& v, const CommandCall& call) {
  if (!v.is_array()) return ArgError{invalid_type_text(v, "a tuple of size 2")};
  // The length must be settled before indexing, since reading past the end of a constant JSON
  // array is undefined.
  if (v.size() != 2)
    return ArgError{"invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2"};
  auto name = ArgReader<std::string>::read(v[0], call);
  if (!name) return name.error_value();
  auto value = ArgReader<std::string>::read(v[1], call);
  if (!value) return value.error_value();
  return plugins::updater::HeaderPair{std::move(*name), std::move(*value)};
}

}  // namespace wendro::ipc
