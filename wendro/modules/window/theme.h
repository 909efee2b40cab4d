// The desktop theme as pages see it: light or dark.
#pragma once

#include <gtk/gtk.h>

namespace wendro::app {

// Dark when the theme asks for its dark variant or its name says so ("Adwaita-dark",
// "Adwaita:dark").
bool theme_is_dark(GtkSettings* settings);

inline const char* theme_name(bool dark) {
  return dark ? "dark" : "light";
}

}  // namespace wendro::app
