/*
 * Builds JavaScript text, each script wrapped in a function called at once so that its constants
 * stay out of the page's global scope. The id list and the listener record go through the JSON
 * serializer, while the delivered event name and payload are inserted unchanged.
 */
#include "wendro/event/page_scripts.h"

#include <nlohmann/json.hpp>

namespace wendro::event {

std::string delivery_script(std::string_view name, std::string_view payload_json,
                            const std::vector<EventId>& ids) {
  // The guard on fn makes the script do nothing in a document that lacks the delivery function.
  // Ids 3 and 5 arrive as the array [3,5].
  std::string script = "(function () { const fn = window['";
  script += kDeliveryFunctionName;
  script += "']; fn && fn({event: '";
  script += name;
  script += "', payload: ";
  script += payload_json;
  script += "}, ";
  script += nlohmann::json(ids).dump();
  script += ") })()";
  return script;
}

std::string listener_entry_script(std::string_view name, EventId id, const EventTarget& target,
                                  std::uint32_t handler_id) {
  // The name travels as a JSON string literal, so any text is safe here.
  const std::string registry = nlohmann::json(kListenerRegistryName).dump();
  const std::string key = nlohmann::json(name).dump();
  const nlohmann::json record = {{"target", to_json(target)}, {"handlerId", handler_id}};
  std::string script = "(function () { const name = ";
  script += registry;
  // Objects without a prototype inherit no members, so an event named "constructor" is not
  // mistaken for an existing entry.
  script +=
      "; if (!Object.prototype.hasOwnProperty.call(window, name)) { "
      "Object.defineProperty(window, name, { value: Object.create(null) }); } "
      "const registry = window[name]; const event = ";
  script += key;
  script +=
      "; if (registry[event] == null) { registry[event] = Object.create(null); } "
      "Object.defineProperty(registry[event], ";
  script += std::to_string(id);
  script += ", { value: ";
  script += record.dump();
  script += ", configurable: true, enumerable: true, writable: true }); })()";
  return script;
}

}  // namespace wendro::event
