/*
 * Describes GDK monitors as JSON and finds the one under a given point. GDK gives geometry in
 * logical pixels, so rectangles are multiplied by their own monitor's scale on the way out, and a
 * point is divided by that scale before it is compared.
 */
#include "wendro/modules/window/monitor_info.h"

#include <cmath>

namespace wendro::app {

namespace {

nlohmann::json rect_json(const GdkRectangle& r, int scale) {
  return {{"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
          {"size", {{"width", r.width * scale}, {"height", r.height * scale}}}};
}

}  // namespace

nlohmann::json monitor_json(GdkMonitor* monitor) {
  // No monitor becomes JSON null, so callers can pass on GDK's answer unchecked.
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  nlohmann::json out = rect_json(geometry, scale);
  const char* model = gdk_monitor_get_model(monitor);
  out["name"] = model ? nlohmann::json(model) : nlohmann::json(nullptr);
  out["workArea"] = rect_json(work, scale);
  out["scaleFactor"] = static_cast<double>(scale);
  return out;
}

nlohmann::json all_monitors_json(GdkDisplay* display) {
  nlohmann::json out = nlohmann::json::array();
  // Without a display the count is zero and the answer is an empty array, not null.
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return out;
}

nlohmann::json monitor_at_physical_point(GdkDisplay* display, double x, double y) {
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    // Rounding down keeps a point on the pixel that holds it: at scale 2, x = 3839 becomes 1919,
    // the last column of a 1920-wide monitor at 0, and x = -1 becomes -1, outside it.
    const double lx = std::floor(x / scale), ly = std::floor(y / scale);
    if (lx >= r.x && lx < r.x + r.width && ly >= r.y && ly < r.y + r.height) {
      return monitor_json(monitor);
    }
  }
  return nullptr;
}

}  // namespace wendro::app
