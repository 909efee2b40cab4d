// How the event commands read their event names and targets from a page call, on top of
// the bridge's argument readers (which add "invalid args `<key>` for command `<c>`: ").
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "wendro/event/event_target.h"
#include "wendro/ipc/arguments.h"

namespace wendro::event {

// A text that follows the event-name rule.
struct EventName {
  std::string text;
};

}  // namespace wendro::event

namespace wendro::ipc {

template <>
struct ArgReader<event::EventName> {
  static Result<event::EventName, ArgError> read(const nlohmann::json& v, const CommandCall& call);
};

template <>
struct ArgReader<event::EventTarget> {
  static Result<event::EventTarget, ArgError> read(const nlohmann::json& v, const CommandCall&);
};

}  // namespace wendro::ipc
