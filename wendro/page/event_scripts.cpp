/*
 * Builds JavaScript text for the two halves of page events: one script stores a listener under
 * window registry, event name and id, the other calls the page's delivery function with a list of
 * such ids. JSON arguments are spliced in as expressions, so they must already be valid JSON.
 */
#include "wendro/page/event_scripts.h"

#include "wendro/page/page_scripts.h"
#include "wendro/page/script_template.h"

namespace wendro::page {

std::string listen_registration_script(std::string_view event, std::uint32_t event_id,
                                       std::string_view target_json, std::uint32_t handler_id) {
  const std::string registry = "window[" + js_string(kListenersObjectName) + "]";
  const std::string name = js_string(event);
  std::string s = "(function () {\n";
  s += "  if (!" + registry + ") {\n";
  // Given only a value, the property is neither writable nor configurable, so page code cannot
  // replace the registry.
  s += "    Object.defineProperty(window, " + js_string(kListenersObjectName) +
       ", { value: Object.create(null) });\n";
  s += "  }\n";
  s += "  const registry = " + registry + ";\n";
  // Without a prototype, an event named "constructor" starts out absent instead of matching an
  // inherited member.
  s += "  if (!registry[" + name + "]) registry[" + name + "] = Object.create(null);\n";
  s += "  Object.defineProperty(registry[" + name + "], " + std::to_string(event_id) +
       ", { value: { target: " + std::string(target_json) +
       ", handlerId: " + std::to_string(handler_id) +
       " }, configurable: true, enumerable: true, writable: true });\n";
  s += "})();";
  return s;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids) {
  // Ids 3 and 7 give "[3,7]"; no ids give "[]", and the function is still called.
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ",";
    list += std::to_string(ids[i]);
  }
  list += "]";
  std::string s = "(function () { const fn = window['";
  s += kEventFunctionName;
  s += "']; fn && fn({event: '";
  s += event;
  s += "', payload: ";
  s += payload_json;
  s += "}, ";
  s += list;
  s += ") })()";
  return s;
}

}  // namespace wendro::page
