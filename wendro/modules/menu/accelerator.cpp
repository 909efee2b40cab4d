/*
 * Turns the text of a menu shortcut into a GDK key value and a modifier mask. parse_accelerator
 * cuts the text at "+", trims the parts, reads all but the last as modifiers and the last as the
 * key, and fails at the first part it cannot read. Both lookups work on lower-case names, while
 * the text itself is kept as written in the result. No state is kept between calls.
 */
#include "wendro/modules/menu/accelerator.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace wendro::app {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 0x7f; hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Expects a name already in lower case. "cmdorctrl" maps to Control, but "cmd" alone maps to
// Super.
std::optional<unsigned> modifier(const std::string& name) {
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol" ||
      name == "cmdorcontrol" || name == "commandorctrl")
    return GDK_CONTROL_MASK;
  if (name == "shift") return GDK_SHIFT_MASK;
  if (name == "alt" || name == "option") return GDK_MOD1_MASK;
  if (name == "super" || name == "cmd" || name == "command" || name == "meta")
    return GDK_SUPER_MASK;
  return std::nullopt;
}

std::optional<unsigned> key(const std::string& original) {
  const std::string name = lower(original);
  // "N" and "n" both give the key value of "n"; Shift has to be named as a modifier. A character
  // outside ASCII takes several UTF-8 bytes, misses this branch and ends as unknown.
  if (original.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(original[0]);
    if (c < 0x20 || c > 0x7e) return std::nullopt;
    return gdk_unicode_to_keyval(std::tolower(c));
  }
  if (name.size() == 4 && name.starts_with("key") &&
      std::isalpha(static_cast<unsigned char>(name[3])))
    return gdk_unicode_to_keyval(name[3]);
  if (name.size() == 6 && name.starts_with("digit") &&
      std::isdigit(static_cast<unsigned char>(name[5])))
    return gdk_unicode_to_keyval(name[5]);
  // "F12" runs n through 1 and 12 and gives GDK_KEY_F1 + 11. A lone "F" was taken as a letter
  // above.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    if (n < 1 || n > 24) return std::nullopt;
    return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
  }
  static const std::pair<std::string_view, unsigned> kNamed[] = {
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"space", GDK_KEY_space},
      {"tab", GDK_KEY_Tab},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},
      {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},
      {"arrowleft", GDK_KEY_Left},
      {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},
      {"equal", GDK_KEY_equal},
      {"comma", GDK_KEY_comma},
      {"period", GDK_KEY_period},
      {"slash", GDK_KEY_slash},
      {"backslash", GDK_KEY_backslash},
      {"semicolon", GDK_KEY_semicolon},
      {"quote", GDK_KEY_apostrophe},
      {"backquote", GDK_KEY_grave},
      {"bracketleft", GDK_KEY_bracketleft},
      {"bracketright", GDK_KEY_bracketright},
  };
  for (const auto& [n, keyval] : kNamed)
    if (n == name) return keyval;
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto fail = [&](const std::string& reason) {
    return make_error("invalid accelerator `" + std::string(text) + "`: " + reason);
  };
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is stored too; an empty text therefore gives
  // one empty part.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // "Ctrl++" ends in an empty part that stands for the "+" key itself.
  if (parts.size() >= 3 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    // "Ctrl++" was split into "Ctrl", "" and "", and becomes "Ctrl" and "+". A lone "+" gives just
    // two empty parts, so it skips this and fails below.
    parts.pop_back();
    parts.back() = "+";
  }
  if (parts.empty() || (parts.size() == 1 && parts[0].empty())) return fail("it is empty");
  Accelerator acc;
  acc.text = std::string(text);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return fail("an empty part");
    auto m = modifier(lower(parts[i]));
    if (!m) return fail("unknown modifier `" + parts[i] + "`");
    // Bits are or-ed, so naming a modifier twice changes nothing.
    acc.modifiers |= *m;
  }
  const std::string& last = parts.back();
  if (last.empty()) return fail("no key after the modifiers");
  // Tested before key(), so "Ctrl+Shift" is reported as lacking a key, not as having an unknown
  // one.
  if (modifier(lower(last))) return fail("no key after the modifiers");
  auto k = key(last);
  if (!k) return fail("unknown key `" + last + "`");
  acc.keyval = *k;
  return acc;
}

}  // namespace wendro::app
