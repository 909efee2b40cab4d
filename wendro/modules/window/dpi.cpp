/*
 * Turns a page's tagged size into a DpiSize and converts its sides to whole GTK pixels. Reading
 * keeps the numbers and the unit as sent; the scale enters only when a logical side is asked for,
 * because it belongs to the window and not to the message.
 */
#include "wendro/modules/window/dpi.h"

#include <cmath>

namespace wendro::app {

namespace {
// Only physical values are divided: 1001 at scale 2 gives 500.5, which lround takes away from zero
// to 501. A scale of zero or less leaves the value undivided.
int to_logical(double value, bool physical, int scale) {
  const double logical = physical && scale > 0 ? value / scale : value;
  return static_cast<int>(std::lround(logical));
}
}  // namespace

int DpiSize::logical_width(int scale) const {
  return to_logical(width, physical, scale);
}
int DpiSize::logical_height(int scale) const {
  return to_logical(height, physical, scale);
}

}  // namespace wendro::app

namespace wendro::ipc {

namespace {

// Reads the "type" member and two finite numbers named `a` and `b`.
struct Pair {
  bool physical;
  double a;
  double b;
};

Result<Pair, ArgError> read_pair(const nlohmann::json& v, const char* a, const char* b,
                                 std::string_view expected) {
  if (!v.is_object()) return ArgError{invalid_type_text(v, expected)};
  auto type = v.find("type");
  if (type == v.end()) return ArgError{"missing field `type`, expected " + std::string(expected)};
  if (!type->is_string() || (*type != "Logical" && *type != "Physical")) {
    return ArgError{"unknown variant " + describe_json_value(*type) +
                    ", expected `Logical` or `Physical`"};
  }
  Pair out{*type == "Physical", 0, 0};
  // Each name is paired with the address of its slot, so both sides pass the same checks in turn
  // and the first failure is the one reported.
  for (const auto& [name, slot] : {std::pair{a, &out.a}, std::pair{b, &out.b}}) {
    auto it = v.find(name);
    if (it == v.end()) return ArgError{"missing field `" + std::string(name) + "`"};
    if (!it->is_number()) return ArgError{invalid_type_text(*it, "f64")};
    *slot = it->get<double>();
    // The later rounding to an integer has no meaningful result for NaN or infinity.
    if (!std::isfinite(*slot)) return ArgError{invalid_value_text(*it, "a finite number")};
  }
  return out;
}

}  // namespace

Result<app::DpiSize, ArgError> ArgReader<app::DpiSize>::read(const nlohmann::json& v,
                                                             const CommandCall&) {
  auto pair = read_pair(v, "width", "height", "a size {type, width, height}");
  if (!pair) return pair.error_value();
  return app::DpiSize{pair->physical, pair->a, pair->b};
}

}  // namespace wendro::ipc
