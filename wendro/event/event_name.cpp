#include "wendro/event/event_name.h"

#include <glib.h>

namespace wendro::event {

bool is_valid_event_name(std::string_view name) {
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // (gunichar)-1: invalid sequence; (gunichar)-2: sequence cut short.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    // A NUL is a character of its own in the text but ends it for GLib; refuse it.
    if (c == 0) return false;
    const bool mark = c == '-' || c == '/' || c == ':' || c == '_';
    if (!mark && !g_unichar_isalnum(c)) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace wendro::event
