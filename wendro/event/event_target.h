// Whom an event is for: the target a listener subscribes with and the one an emit names.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"

namespace wendro::event {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any and App

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string l) { return {Kind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {Kind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {Kind::WebviewWindow, std::move(l)}; }

  bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

std::string_view kind_name(EventTarget::Kind kind);

// The target's JSON: {"kind": ..., "label": ...}, without `label` for Any and App.
nlohmann::json to_json(const EventTarget& target);

// Reads a target from JSON; other members are ignored. The error is the JSON reader's
// text, such as "missing field `label`" or "unknown variant `X`, expected one of ...".
Result<EventTarget> event_target_from_json(const nlohmann::json& value);

// Whether an emit to `emit` reaches a listener subscribed with `listener`: listeners of
// Any always; an emit to Any reaches everyone; AnyLabel reaches Window, Webview and
// WebviewWindow listeners of that label; any other target only listeners with the same
// kind and label.
bool emit_target_selects(const EventTarget& emit, const EventTarget& listener);

// Whether an event of window `window_label` reaches a listener: Any, or Window or
// WebviewWindow of that label.
bool window_event_reaches(std::string_view window_label, const EventTarget& listener);

}  // namespace wendro::event
