// A request to change one window: the operation and its argument.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wendro::app {

// An RGBA image (8 bits per channel, not premultiplied) with its row stride.
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  int rowstride = 0;
};

enum class WindowOperationKind {
  SetIcon,
  SetResizable,
  Show,
  Unminimize,
  SetFocus,
  SetFullscreen,
  SetAlwaysOnTop,
  SetDecorations,
  // Operations of the window module's commands.
  SetSize,   // size: logical pixels
  SetTitle,  // text
  Maximize,
  Unmaximize,
  ToggleMaximize,
  Minimize,
  Hide,
  Close,  // asks the window to close, as the window manager does
  Destroy,
  StartDragging,  // a move of the window with the pointer, from where the pointer is
};

struct WindowOperation {
  WindowOperationKind kind;
  bool flag = false;                       // the boolean argument, where there is one
  std::shared_ptr<const WindowIcon> icon;  // SetIcon only
  int width = 0, height = 0;               // SetSize only
  std::string text;                        // SetTitle only

  static WindowOperation with_flag(WindowOperationKind k, bool f) { return {k, f, nullptr}; }
  static WindowOperation plain(WindowOperationKind k) { return {k, false, nullptr}; }
  static WindowOperation set_icon(WindowIcon i) {
    return {WindowOperationKind::SetIcon, false, std::make_shared<const WindowIcon>(std::move(i))};
  }
  static WindowOperation set_size(int logical_width, int logical_height) {
    return {WindowOperationKind::SetSize, false, nullptr, logical_width, logical_height};
  }
  static WindowOperation set_title(std::string title) {
    return {WindowOperationKind::SetTitle, false, nullptr, 0, 0, std::move(title)};
  }
};

inline constexpr const char* kWindowOperationNotDelivered =
    "runtime error: failed to send message to the webview";

}  // namespace wendro::app
