// A call that a page sends as a script message to the web view's "ipc" handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/ipc/page_json.h"

namespace wendro::ipc {

struct ScriptMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json payload;
  Headers headers;                           // options.headers, empty when absent
  bool custom_protocol_ipc_blocked = false;  // options.customProtocolIpcBlocked
  std::string invoke_key;                    // __WENDRO_INVOKE_KEY__

  bool operator==(const ScriptMessage&) const = default;
};

// Reads a message text: one JSON object with every key but `options` present and no key
// twice (at the top and inside `options`); unknown keys are ignored. The error text is the
// one written to the page's console.
Result<ScriptMessage> parse_script_message(std::string_view text);
// The same with a reader that is kept from one message to the next. `padded`: at least 64
// readable bytes follow the text (it is then read in place).
Result<ScriptMessage> parse_script_message(std::string_view text, PageJsonReader& reader,
                                           bool padded = false);

// The two roads that reading takes. Messages as the page script sends them are read
// straight from the parsed document, building only the payload as a value; every other
// text (an unknown or repeated key, a value of another type, a missing field, a value the
// fast reader declines) gets no answer there and goes the general road: the whole text
// as a JSON value, then its fields. Both give the same message for every text the first
// answers.
std::optional<ScriptMessage> read_common_script_message(std::string_view text,
                                                        PageJsonReader& reader,
                                                        bool padded = false);
Result<ScriptMessage> parse_script_message_by_value(std::string_view text, PageJsonReader& reader,
                                                    bool padded = false);

}  // namespace wendro::ipc
