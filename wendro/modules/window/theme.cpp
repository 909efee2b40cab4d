/*
 * Decides whether a GTK settings object stands for a dark theme; missing settings count as light.
 */
#include "wendro/modules/window/theme.h"

#include "wendro/core/handle.h"

namespace wendro::app {

bool theme_is_dark(GtkSettings* settings) {
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  GCharPtr name;
  {
    gchar* raw = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &raw, nullptr);
    // g_object_get hands over a newly allocated string, which the smart pointer now frees on every
    // return.
    name.reset(raw);
  }
  if (prefer_dark) return true;
  if (!name) return false;
  // Lower case lets "Adwaita-Dark" match as well.
  GCharPtr lower(g_ascii_strdown(name.get(), -1));
  return g_str_has_suffix(lower.get(), "-dark") || g_str_has_suffix(lower.get(), ":dark");
}

}  // namespace wendro::app
