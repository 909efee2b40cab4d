// The events the shell sends to pages itself: their names and payloads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"

namespace wendro::event {

inline constexpr std::string_view kResize = "wendro://resize";
inline constexpr std::string_view kMove = "wendro://move";
inline constexpr std::string_view kCloseRequested = "wendro://close-requested";
inline constexpr std::string_view kDestroyed = "wendro://destroyed";
inline constexpr std::string_view kFocus = "wendro://focus";
inline constexpr std::string_view kBlur = "wendro://blur";
inline constexpr std::string_view kScaleChange = "wendro://scale-change";
inline constexpr std::string_view kThemeChanged = "wendro://theme-changed";
inline constexpr std::string_view kDragEnter = "wendro://drag-enter";
inline constexpr std::string_view kDragOver = "wendro://drag-over";
inline constexpr std::string_view kDragDrop = "wendro://drag-drop";
inline constexpr std::string_view kDragLeave = "wendro://drag-leave";
inline constexpr std::string_view kWindowCreated = "wendro://window-created";
inline constexpr std::string_view kWebviewCreated = "wendro://webview-created";

// Sizes and positions are physical pixels.
nlohmann::json resize_payload(std::uint32_t width, std::uint32_t height);
nlohmann::json move_payload(std::int32_t x, std::int32_t y);
nlohmann::json scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height);
// "light" or "dark".
nlohmann::json theme_payload(bool dark);
nlohmann::json created_payload(std::string_view label);

// The drag payloads. A path that is not valid UTF-8 cannot be written as JSON: then the
// payload fails and the event is not to be sent.
Result<nlohmann::json> drag_enter_payload(const std::vector<std::string>& paths, double x,
                                          double y);
nlohmann::json drag_over_payload(double x, double y);
Result<nlohmann::json> drag_drop_payload(const std::vector<std::string>& paths, double x, double y);

}  // namespace wendro::event
