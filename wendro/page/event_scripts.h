// Scripts the event plug-in evaluates in a page: registering a page listener in the page's
// registry, and delivering an event to the page's listeners.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wendro::page {

// Creates the registry levels if missing and records listener `event_id` of `event` with its
// target (JSON text) and the page callback id of its handler.
std::string listen_registration_script(std::string_view event, std::uint32_t event_id,
                                       std::string_view target_json, std::uint32_t handler_id);

// Calls the page's delivery function with {event, payload} and the listener ids. The event name
// goes between single quotes unescaped: only names that pass the event-name rule (letters,
// digits, "-", "/", ":", "_") may be given.
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids);

}  // namespace wendro::page
