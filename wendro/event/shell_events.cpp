/*
 * Builds the JSON payloads of window and drag events from plain values. Those that carry file
 * paths return a Result, because a path may hold bytes that JSON text cannot represent.
 */
#include "wendro/event/shell_events.h"

#include <glib.h>

namespace wendro::event {

namespace {

nlohmann::json position(double x, double y) {
  return {{"x", x}, {"y", y}};
}

Result<nlohmann::json> paths_and_position(const std::vector<std::string>& paths, double x,
                                          double y) {
  // Starting from an explicit array makes an empty path list [] rather than null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : paths) {
    // The JSON library accepts such a string here but by default throws when it is serialized, so
    // the check turns that into an error beforehand. One bad path fails the whole payload.
    if (!g_utf8_validate(p.data(), static_cast<gssize>(p.size()), nullptr)) {
      return make_error("path is not valid UTF-8: " + p);
    }
    list.push_back(p);
  }
  return nlohmann::json{{"paths", std::move(list)}, {"position", position(x, y)}};
}

}  // namespace

nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height) {
  return {{"width", width}, {"height", height}};
}

nlohmann::json move_payload(std::int32_t x, std::int32_t y) {
  return {{"x", x}, {"y", y}};
}

nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width,
                                    std::uint32_t height) {
  // A factor of 2 with 1600 by 1200 gives scaleFactor 2.0 beside a nested size holding width 1600
  // and height 1200.
  return {{"scaleFactor", scale_factor}, {"size", resize_payload(width, height)}};
}

nlohmann::json theme_payload(bool dark) {
  return dark ? "dark" : "light";
}

nlohmann::json created_payload(std::string_view label) {
  return {{"label", label}};
}

Result<nlohmann::json> drag_enter_payload(const std::vector<std::string>& paths, double x,
                                          double y) {
  return paths_and_position(paths, x, y);
}

nlohmann::json drag_over_payload(double x, double y) {
  return {{"position", position(x, y)}};
}

Result<nlohmann::json> drag_drop_payload(const std::vector<std::string>& paths, double x,
                                         double y) {
  return paths_and_position(paths, x, y);
}

}  // namespace wendro::event
