/*
 * Turns JSON arguments into checked event names and targets, passing each failure on as an
 * ArgError.
 */
#include "wendro/event/event_arguments.h"

#include "wendro/event/event_name.h"

namespace wendro::ipc {

Result<event::EventName, ArgError> ArgReader<event::EventName>::read(const nlohmann::json& v,
                                                                     const CommandCall& call) {
  // The string reader runs first, so a value it refuses keeps that reader's error and never
  // reaches the name rule.
  auto text = ArgReader<std::string>::read(v, call);
  if (!text) return text.error_value();
  // An empty name passes this check.
  if (!event::is_valid_event_name(*text)) return ArgError{std::string(event::kEventNameError)};
  return event::EventName{std::move(text).value()};
}

Result<event::EventTarget, ArgError> ArgReader<event::EventTarget>::read(const nlohmann::json& v,
                                                                         const CommandCall&) {
  auto target = event::event_target_from_json(v);
  if (!target) return ArgError{target.error()};
  return std::move(target).value();
}

}  // namespace wendro::ipc
