/*
 * Converts event targets to and from tagged JSON and decides which listeners an event reaches. One
 * table of kinds serves writing, parsing and the error text, so the three agree on spelling. The
 * two matching rules at the end are separate: one compares an emit's target with a listener's, the
 * other compares a window's label.
 */
#include "wendro/event/event_target.h"

#include <array>
#include <utility>

#include "wendro/ipc/arguments.h"

namespace wendro::event {

namespace {

using Kind = EventTarget::Kind;

// The order here is the order in which the unknown-variant error lists the names. A new kind needs
// a row, or kind_name reports it as "Any" and parsing refuses it.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

bool labels_a_view(Kind k) {
  return k == Kind::Window || k == Kind::Webview || k == Kind::WebviewWindow;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  return "Any";
}

nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", kind_name(target.kind)}};
  if (target.has_label()) out["label"] = target.label;
  return out;
}

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    return make_error(ipc::invalid_type_text(value, "internally tagged enum EventTarget"));
  }
  const auto kind_it = value.find("kind");
  if (kind_it == value.end()) return make_error("missing field `kind`");
  if (!kind_it->is_string()) {
    return make_error(ipc::invalid_type_text(*kind_it, "variant identifier"));
  }
  const auto& kind_text = kind_it->get_ref<const std::string&>();
  const auto* found = static_cast<const std::pair<Kind, std::string_view>*>(nullptr);
  for (const auto& entry : kKinds) {
    // The comparison is exact, so "window" is refused although "Window" is known.
    if (entry.second == kind_text) found = &entry;
  }
  if (!found) {
    std::string text = "unknown variant `" + kind_text + "`, expected one of ";
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      if (i) text += ", ";
      text += "`" + std::string(kKinds[i].second) + "`";
    }
    return make_error(std::move(text));
  }
  EventTarget target{found->first, {}};
  // Kinds without a label return here, so a "label" sent with them is ignored, whatever its type.
  if (!target.has_label()) return target;
  const auto label_it = value.find("label");
  if (label_it == value.end()) return make_error("missing field `label`");
  if (!label_it->is_string()) return make_error(ipc::invalid_type_text(*label_it, "a string"));
  target.label = label_it->get<std::string>();
  return target;
}

bool emit_target_selects(const EventTarget& emit, const EventTarget& listener) {
  if (listener.kind == Kind::Any || emit.kind == Kind::Any) return true;
  // AnyLabel "main" reaches Window, Webview and WebviewWindow listeners labelled "main", but not a
  // listener whose own target is AnyLabel "main".
  if (emit.kind == Kind::AnyLabel)
    return labels_a_view(listener.kind) && listener.label == emit.label;
  // Other kinds must match exactly: an emit to Window "main" does not reach a WebviewWindow "main"
  // listener.
  return emit == listener;
}

bool window_event_reaches(std::string_view window_label, const EventTarget& listener) {
  if (listener.kind == Kind::Any) return true;
  // Unlike an emit to Window, this reaches both window kinds with the label; Webview, AnyLabel and
  // App listeners get nothing.
  return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
         listener.label == window_label;
}

}  // namespace wendro::event
