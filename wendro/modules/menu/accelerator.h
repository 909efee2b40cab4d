// Keyboard accelerators of menu items, written as pages write them: modifiers and one key
// joined by "+" ("CmdOrCtrl+Shift+N", "Alt+F4", "Ctrl+Plus"). Letter case does not matter.
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::app {

struct Accelerator {
  std::string text;        // as the page gave it
  unsigned keyval = 0;     // a GDK key value (letters in lower case)
  unsigned modifiers = 0;  // GdkModifierType bits
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator. Modifiers: Ctrl/Control, CmdOrCtrl/CommandOrControl (Ctrl here),
// Shift, Alt/Option, Super/Cmd/Command/Meta. Keys: a single character, "KeyA".."KeyZ",
// "Digit0".."Digit9", "F1".."F24", and named keys (Enter, Escape, Space, Tab, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right and their "Arrow"
// forms, Plus, Minus, Equal, Comma, Period, Slash, Backslash, Semicolon, Quote,
// Backquote, BracketLeft, BracketRight). Fails with
// "invalid accelerator `<text>`: <reason>".
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace wendro::app
