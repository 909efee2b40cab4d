// Sizes as pages send them: {type: "Logical"|"Physical", width, height}. Physical values are device
// pixels; logical values are device pixels divided by the window's scale factor (GTK's own unit).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "wendro/ipc/arguments.h"

namespace wendro::app {

struct DpiSize {
  bool physical = false;
  double width = 0;
  double height = 0;
  // The size in GTK's logical pixels for `scale`, rounded to whole pixels.
  int logical_width(int scale) const;
  int logical_height(int scale) const;
};

}  // namespace wendro::app

namespace wendro::ipc {

// Errors read "invalid type: ..., expected a size {type, width, height}" and the like
// (negative sizes are a range matter for the command).
template <>
struct ArgReader<app::DpiSize> {
  static Result<app::DpiSize, ArgError> read(const nlohmann::json& v, const CommandCall&);
};

}  // namespace wendro::ipc
