// Reading a command's arguments from a call's body.
//
//   auto enabled = required_arg<bool>(call, "enabled");
//   if (!enabled) return call.resolver.reject(enabled.error());
//
// Each argument is read from the body's key of the same name in lower camel case (the
// caller passes that key). Every failure text is the one the page receives:
// "invalid args `<key>` for command `<command>`: <inner>", where <inner> is the JSON
// reader's description of a value of the wrong type, "command <c> missing required key <k>"
// or "command <c> expected a value for key <k> but the IPC call used a bytes payload".
// The command named is call.command: the command part for plug-in commands, the whole
// name for the application's own commands.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/ipc/page_channel.h"

namespace wendro::ipc {

// How the JSON reader names a value it did not expect: "string \"a\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "unit value", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: <description>, expected <expected>".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);
// "invalid value: <description>, expected <expected>".
std::string invalid_value_text(const nlohmann::json& value, std::string_view expected);
// The text of a JSON string; anything else is an invalid type, expected "a string".
Result<std::string> read_json_text(const nlohmann::json& value);

// The text a page's Channel is serialised to: "__CHANNEL__:" and the callback id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// Reads a Channel argument's text into a page channel bound to the calling page.
Result<PageChannel> channel_from_text(const std::string& text, std::shared_ptr<PageSink> page);

// Converts one JSON value to T. Specialise for types of your own; the error is the inner
// text without the "invalid args" wrapper (the wrapper is added by required_arg).
// A reader's failure: the inner text, or (when `complete`) a text that reaches the page as
// it stands, without the "invalid args" wrapper.
struct ArgError {
  std::string text;
  bool complete = false;
};

template <class T, class = void>
struct ArgReader;

template <>
struct ArgReader<bool> {
  static Result<bool, ArgError> read(const nlohmann::json& v, const CommandCall&) {
    if (!v.is_boolean()) return ArgError{invalid_type_text(v, "a boolean")};
    return v.get<bool>();
  }
};

template <>
struct ArgReader<std::string> {
  static Result<std::string, ArgError> read(const nlohmann::json& v, const CommandCall&) {
    if (!v.is_string()) return ArgError{invalid_type_text(v, "a string")};
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<double> {
  static Result<double, ArgError> read(const nlohmann::json& v, const CommandCall&) {
    if (!v.is_number()) return ArgError{invalid_type_text(v, "f64")};
    return v.get<double>();
  }
};

template <>
struct ArgReader<nlohmann::json> {
  static Result<nlohmann::json, ArgError> read(const nlohmann::json& v, const CommandCall&) {
    return v;
  }
};

template <class T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string name() {
    return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  }
  static Result<T, ArgError> read(const nlohmann::json& v, const CommandCall&) {
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return ArgError{invalid_value_text(v, name())};
      }
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      const auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
          return ArgError{invalid_value_text(v, name())};
        }
        return static_cast<T>(n);
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
          return ArgError{invalid_value_text(v, name())};
        }
        return static_cast<T>(n);
      }
    }
    return ArgError{invalid_type_text(v, name())};
  }
};

template <class T>
struct ArgReader<std::vector<T>> {
  static Result<std::vector<T>, ArgError> read(const nlohmann::json& v, const CommandCall& call) {
    if (!v.is_array()) return ArgError{invalid_type_text(v, "a sequence")};
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = ArgReader<T>::read(item, call);
      if (!r) return r.error_value();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

template <class T>
struct ArgReader<std::map<std::string, T>> {
  static Result<std::map<std::string, T>, ArgError> read(const nlohmann::json& v,
                                                         const CommandCall& call) {
    if (!v.is_object()) return ArgError{invalid_type_text(v, "a map")};
    std::map<std::string, T> out;
    for (const auto& [key, item] : v.items()) {
      auto r = ArgReader<T>::read(item, call);
      if (!r) return r.error_value();
      out.insert_or_assign(key, std::move(r).value());
    }
    return out;
  }
};

// A Channel argument: a text "__CHANNEL__:<id>". A text of another shape fails with
// "invalid channel value `<text>`, expected a string in the `__CHANNEL__:ID` format",
// which reaches the page without the "invalid args" wrapper.
template <>
struct ArgReader<PageChannel> {
  static Result<PageChannel, ArgError> read(const nlohmann::json& v, const CommandCall& call);
};

namespace detail {
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
// The value under `key`, none when the key is absent or the body is not an object;
// an error when the body is raw bytes.
Result<const nlohmann::json*> find_argument(const CommandCall& call, std::string_view key);
template <class T>
Result<T> wrap(Result<T, ArgError> r, std::string_view key, std::string_view command) {
  if (r) return std::move(r).value();
  if (r.error_value().complete) return make_error(r.error());
  return make_error(invalid_args_text(key, command, r.error()));
}
}  // namespace detail

// A required argument.
template <class T>
Result<T> required_arg(const CommandCall& call, std::string_view key) {
  auto found = detail::find_argument(call, key);
  if (!found) return make_error(found.error());
  if (*found == nullptr) {
    return make_error(
        detail::invalid_args_text(key, call.command, detail::missing_key_text(call.command, key)));
  }
  return detail::wrap(ArgReader<T>::read(**found, call), key, call.command);
}

// An optional argument: empty when the key is absent or its value is null.
template <class T>
Result<std::optional<T>> optional_arg(const CommandCall& call, std::string_view key) {
  auto found = detail::find_argument(call, key);
  if (!found) return make_error(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto r = detail::wrap(ArgReader<T>::read(**found, call), key, call.command);
  if (!r) return make_error(r.error());
  return std::optional<T>(std::move(r).value());
}

}  // namespace wendro::ipc
