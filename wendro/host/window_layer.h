// The windows of the application: GTK windows, each holding one web view, and the
// queue through which window operations reach them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wendro/host/config.h"
#include "wendro/host/window_operation.h"

namespace wendro::app {

struct WebviewWindow {
  std::string window_label;
  std::string webview_label;
  GtkWindow* window = nullptr;  // owned by GTK; valid while the entry exists
  WebKitWebView* webview = nullptr;
};

class WindowLayer {
 public:
  // Called on the main thread after a window has been destroyed and removed.
  std::function<void(const WebviewWindow&)> on_destroyed;

  WindowLayer() = default;
  WindowLayer(const WindowLayer&) = delete;
  WindowLayer& operator=(const WindowLayer&) = delete;
  ~WindowLayer();

  // Creates the GTK window for `settings` holding `webview` (the caller built the web view
  // with its scripts and handlers). The window is shown when `settings.visible` is set.
  void add(const WindowSettings& settings, WebKitWebView* webview);

  // The web view labelled `label` with its window, when every web view of that window
  // carries the window's label.
  std::optional<WebviewWindow> find_webview_window(const std::string& label) const;
  std::optional<WebviewWindow> find_by_webview(WebKitWebView* webview) const;
  // Every window, ordered by label.
  std::vector<WebviewWindow> all() const;
  std::size_t count() const { return windows_.size(); }

  // Puts `bar` (a GtkMenuBar, or null for none) above the web view of window `label`,
  // replacing the bar it had. The window keeps its size: the web view gives up the
  // bar's height. False when there is no such window.
  bool set_menu_bar(const std::string& label, GtkWidget* bar);
  // The menu bar of window `label`, null when it has none.
  GtkWidget* menu_bar(const std::string& label) const;

  // Receives an operation on the main thread. `set_focus` is tested here against the
  // window's state now; the GTK calls happen when the main loop works off the queue.
  void receive(const std::string& label, WindowOperation op);

 private:
  struct Pending {
    std::string label;
    WindowOperation op;
  };
  void schedule();
  static gboolean drain(gpointer self);
  void apply(const Pending& p);
  static void on_window_destroy(GtkWidget* widget, gpointer self);

  std::map<std::string, WebviewWindow> windows_;  // by window label
  std::deque<Pending> queue_;
  // Windows that are not resizable but for full screen, with their place before it.
  std::map<std::string, GdkRectangle> fixed_while_fullscreen_;
  guint idle_id_ = 0;
};

}  // namespace wendro::app
