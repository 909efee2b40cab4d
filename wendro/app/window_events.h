// Turns GTK window and web-view signals into the shell's own events to pages, and
// applies the close-request rule.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wendro/event/dropped_paths.h"
#include "wendro/event/event_hub.h"

namespace wendro::app {

class WindowEvents {
 public:
  // Told, on the main thread, whenever a web view that is watched commits a new document.
  using DocumentCommitted = std::function<void(WebKitWebView* webview, const std::string& label)>;

  WindowEvents(std::shared_ptr<event::EventHub> hub, std::shared_ptr<event::DroppedPaths> dropped,
               DocumentCommitted document_committed)
      : hub_(std::move(hub)),
        dropped_(std::move(dropped)),
        document_committed_(std::move(document_committed)) {}

  // Connects the signals of one window and its web view (both labelled `label`), and
  // announces them with "wendro://window-created" and "wendro://webview-created".
  void connect(GtkWindow* window, WebKitWebView* webview, const std::string& label);

  // Sends "wendro://theme-changed" to every window when the desktop theme changes.
  void watch_theme();

  event::EventHub& hub() { return *hub_; }
  event::DroppedPaths& dropped() { return *dropped_; }

  struct Watched;

 private:
  std::shared_ptr<event::EventHub> hub_;
  std::shared_ptr<event::DroppedPaths> dropped_;
  DocumentCommitted document_committed_;
  std::vector<std::string> labels_;  // windows that are watched and not yet destroyed
};

}  // namespace wendro::app
