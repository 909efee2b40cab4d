// Reading the event commands' arguments from a page call, with the argument texts that
// every command of the bridge uses:
// "invalid args `<key>` for command `<command>`: <inner>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/event/event_target.h"
#include "wendro/ipc/command_call.h"

namespace wendro::event {

// "invalid type: <what the value is>, expected <expected>", as the JSON reader words it.
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// `event`: a text that follows the event-name rule.
Result<std::string> event_name_arg(const ipc::CommandCall& call);
// `target`: an event target.
Result<EventTarget> target_arg(const ipc::CommandCall& call);
// A required unsigned 32-bit number under `key`.
Result<std::uint32_t> u32_arg(const ipc::CommandCall& call, std::string_view key);
// `payload`: any JSON; null when absent.
Result<nlohmann::json> payload_arg(const ipc::CommandCall& call);

}  // namespace wendro::event
