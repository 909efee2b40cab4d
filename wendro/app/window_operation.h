// A request to change one window: the operation and its argument.
#pragma once

#include <cstdint>
#include <memory>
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
};

struct WindowOperation {
  WindowOperationKind kind;
  bool flag = false;                        // the boolean argument, where there is one
  std::shared_ptr<const WindowIcon> icon;   // SetIcon only

  static WindowOperation with_flag(WindowOperationKind k, bool f) { return {k, f, nullptr}; }
  static WindowOperation plain(WindowOperationKind k) { return {k, false, nullptr}; }
  static WindowOperation set_icon(WindowIcon i) {
    return {WindowOperationKind::SetIcon, false, std::make_shared<const WindowIcon>(std::move(i))};
  }
};

inline constexpr const char* kWindowOperationNotDelivered =
    "runtime error: failed to send message to the webview";

}  // namespace wendro::app
