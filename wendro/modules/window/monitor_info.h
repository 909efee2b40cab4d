// The monitors of the display as pages see them, in physical pixels:
//   {name, position: {x, y}, size: {width, height},
//    workArea: {position: {x, y}, size: {width, height}}, scaleFactor}
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

namespace wendro::app {

// One monitor; `name` is the monitor's model as the windowing system reports it (null when
// it reports none).
nlohmann::json monitor_json(GdkMonitor* monitor);
// Every monitor of `display`, in the display's order.
nlohmann::json all_monitors_json(GdkDisplay* display);
// The monitor holding the physical point (x, y), or null when no monitor holds it.
nlohmann::json monitor_at_physical_point(GdkDisplay* display, double x, double y);

}  // namespace wendro::app
