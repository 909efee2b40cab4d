// The scripts by which answers and channel messages reach a page: built as text here,
// evaluated in the page by whoever holds the web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"

namespace wendro::ipc {

// A JSON value longer than this (as text) and starting with "[" or "{" is handed to the
// page as JSON.parse('...'), which the page's engine reads far faster than a literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// The JSON.parse form is not used when the whole expression would be longer than this.
inline constexpr std::size_t kMaxJsonParseExpression = 1073741821;
// Channel messages up to this many bytes of JSON travel inline in the script.
inline constexpr std::size_t kMaxInlineJson = 8191;
// Raw byte messages shorter than this travel inline in the script.
inline constexpr std::size_t kInlineBytesLimit = 1024;

// The command by which a page fetches a stored channel payload.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__WENDRO_CHANNEL__|fetch";
inline constexpr std::string_view kChannelPluginName = "__WENDRO_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Wendro-Channel-Id";

// The compact JSON text of `value`; fails (with the reason) for strings that are not UTF-8.
Result<std::string> json_text(const nlohmann::json& value);

// "window.__WENDRO_INTERNALS__.runCallback(<id>, <value_expression>)".
std::string callback_form(std::uint32_t id, std::string_view value_expression);

// The callback form with a JSON text as value; long arrays and objects use the
// JSON.parse('...') form (see kJsonParseThreshold). `max_expression` exists for tests.
std::string callback_script(std::uint32_t id, std::string_view json,
                            std::size_t max_expression = kMaxJsonParseExpression);

// "new Uint8Array([1,2,3]).buffer".
std::string raw_data_value(const Bytes& bytes);

// The bytes as a JSON array of numbers 0 to 255: "[1,2,3]".
std::string bytes_json_array(const Bytes& bytes);

// "{ message: <data>, index: <index> }".
std::string channel_message_value(std::string_view data, std::uint32_t index);

// "{ end: true, index: <index> }".
std::string channel_end_value(std::uint32_t index);

// Asks the page to fetch the stored payload `payload_id` and hands what arrives to the
// callback `callback_id`: the response itself, or, when `channel_index` is given, the
// channel message value "{ message: response, index: n }".
std::string fetch_script(std::uint64_t payload_id, std::uint32_t callback_id,
                         std::optional<std::uint32_t> channel_index = std::nullopt);

// Writes `text` to the page's console as an error.
std::string console_error_script(std::string_view text);

}  // namespace wendro::ipc
