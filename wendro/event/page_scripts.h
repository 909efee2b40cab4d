// The scripts that the native side evaluates in a page for events: registering a page
// listener in the document's registry and delivering an event to page listeners.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/event/event_id.h"
#include "wendro/event/event_target.h"

namespace wendro::event {

// The page function that delivers events and the document's listener registry.
inline constexpr std::string_view kDeliveryFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenerRegistryName =
    "__internal_unstable_listeners_object_id__";

// Calls the page's delivery function with {event, payload} and the listener ids.
// `name` is put between single quotes as it stands: it must follow the event-name rule.
// `payload_json` is the payload's JSON text.
std::string delivery_script(std::string_view name, std::string_view payload_json,
                            const std::vector<EventId>& ids);

// Creates the registry levels when missing and (re)defines the entry of `name` and `id`
// as {target, handlerId}.
std::string listener_entry_script(std::string_view name, EventId id, const EventTarget& target,
                                  std::uint32_t handler_id);

}  // namespace wendro::event
