/*
 * Checks the rules for event targets with tables of cases: which listeners an emit selects, which
 * listeners hear a window's own events, and how a target is written to and read from JSON.
 * Selection takes the emit's target and the listener's target, and the two roles are not
 * interchangeable. The reading tests also fix the error texts, which the plugin passes on to pages
 * after naming the argument.
 */
#include "wendro/event/event_target.h"

#include <gtest/gtest.h>

#include <string>

namespace wendro::event {
namespace {

using T = EventTarget;

// One row: an emit to `emit` does or does not reach a listener registered for `listener`.
struct SelectCase {
  EventTarget emit;
  EventTarget listener;
  bool reached;
};

// The special rules come before plain equality. An emit to AnyLabel "main" misses a listener
// registered for AnyLabel "main", although kind and label agree, because AnyLabel selects just the
// window and web view kinds.
TEST(EventTarget, EmitToSelectsListeners) {
  const SelectCase cases[] = {
      // Listeners of Any hear every emit.
      {T::window("other"), T::any(), true},
      {T::app(), T::any(), true},
      {T::any_label("x"), T::any(), true},
      // An emit to Any reaches every listener.
      {T::any(), T::window("main"), true},
      {T::any(), T::app(), true},
      // AnyLabel reaches windows, web views and window-with-web-view of that label.
      {T::any_label("main"), T::window("main"), true},
      {T::any_label("main"), T::webview("main"), true},
      {T::any_label("main"), T::webview_window("main"), true},
      {T::any_label("main"), T::window("other"), false},
      {T::any_label("main"), T::app(), false},
      {T::any_label("main"), T::any_label("main"), false},
      // Every other target: same kind and label.
      {T::window("main"), T::window("main"), true},
      {T::window("other"), T::window("main"), false},
      {T::window("main"), T::webview_window("main"), false},
      {T::window("main"), T::webview("main"), false},
      {T::webview("main"), T::webview("main"), true},
      {T::webview_window("main"), T::webview_window("main"), true},
      {T::webview_window("main"), T::window("main"), false},
      {T::app(), T::app(), true},
      {T::app(), T::window("main"), false},
      {T::any_label("main"), T::any_label("other"), false},
  };
  for (const auto& c : cases) {
    // Both targets are printed as JSON, since a failed comparison of two booleans would not say
    // which row it was.
    EXPECT_EQ(emit_target_selects(c.emit, c.listener), c.reached)
        << "emit " << to_json(c.emit) << " listener " << to_json(c.listener);
  }
}

// Narrower than an emit to the label "main": a listener on web view "main" is reached by such an
// emit but not by the events of window "main".
TEST(EventTarget, WindowEventsReachAnyAndTheWindowsOwnListeners) {
  const std::pair<EventTarget, bool> cases[] = {
      {T::any(), true},
      {T::window("main"), true},
      {T::webview_window("main"), true},
      {T::webview("main"), false},
      {T::any_label("main"), false},
      {T::app(), false},
      {T::window("other"), false},
      {T::webview_window("other"), false},
  };
  for (const auto& [listener, reached] : cases) {
    EXPECT_EQ(window_event_reaches("main", listener), reached) << to_json(listener);
  }
}

TEST(EventTarget, JsonRoundTrip) {
  for (const auto& t : {T::any(), T::app(), T::any_label("a"), T::window("main"), T::webview("w"),
                        T::webview_window("main")}) {
    auto back = event_target_from_json(to_json(t));
    // Stops the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, t);
  }
  // A round trip would also pass if writer and reader shared the same wrong format, so two written
  // forms are pinned exactly. Any carries no `label` member at all.
  EXPECT_EQ(to_json(T::any()), nlohmann::json({{"kind", "Any"}}));
  EXPECT_EQ(to_json(T::window("main")), nlohmann::json({{"kind", "Window"}, {"label", "main"}}));
}

TEST(EventTarget, LabelOfAnyIsIgnoredAndExtraMembersToo) {
  auto t = event_target_from_json({{"kind", "Any"}, {"label", "x"}, {"other", 1}});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(*t, T::any());
}

// The rows follow the checks inwards: the value is an object, `kind` is there, it is a string, it
// is a known name, and then the label. Names are case sensitive, so "any" is unknown. A null label
// is a wrong type, not a missing field.
TEST(EventTarget, UnreadableTargetsSayWhy) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {"main", "invalid type: string \"main\", expected internally tagged enum EventTarget"},
      {nlohmann::json::object(), "missing field `kind`"},
      {{{"kind", 3}}, "invalid type: integer `3`, expected variant identifier"},
      {{{"kind", "Everyone"}},
       "unknown variant `Everyone`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {{{"kind", "any"}},
       "unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {{{"kind", "Window"}}, "missing field `label`"},
      {{{"kind", "AnyLabel"}, {"label", nullptr}}, "invalid type: unit value, expected a string"},
  };
  for (const auto& [json, text] : cases) {
    auto t = event_target_from_json(json);
    ASSERT_FALSE(t.ok()) << json;
    EXPECT_EQ(t.error(), text);
  }
}

}  // namespace
}  // namespace wendro::event
