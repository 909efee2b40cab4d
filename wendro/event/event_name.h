// The rule that every event name follows.
#pragma once

#include <string_view>

namespace wendro::event {

// Why a name was refused; it reaches the page inside the argument error.
inline constexpr std::string_view kEventNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// True when every character of `name` is a Unicode letter or digit or one of "-", "/", ":"
// and "_". The empty name passes. Text that is not valid UTF-8 fails.
bool is_valid_event_name(std::string_view name);

}  // namespace wendro::event
