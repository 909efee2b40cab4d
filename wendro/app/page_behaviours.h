// What a web view does for its page beyond the bridge:
// - the pointer's back and forward buttons (8 and 9) reach the page as synthetic
//   "mousedown"/"mouseup" events with the button numbers 3 and 4, at the pointer, on the
//   element under it; after a "mouseup" that no page handler cancelled, the web view goes
//   back or forward in its history. WebKit never sees these presses, so they start no
//   window drag on a drag region and no other default action.
// - a page's own window.close() asks the window to close, as the window manager does (the
//   window's close request then decides).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace wendro::app {

void connect_page_behaviours(WebKitWebView* webview, GtkWindow* window);

// The script that dispatches the synthetic event; it evaluates to false when a handler
// cancelled it. `type` is "mousedown" or "mouseup"; (x, y) in CSS pixels of the viewport.
std::string history_button_script(const char* type, int page_button, double x, double y,
                                  double screen_x, double screen_y, GdkModifierType state);

}  // namespace wendro::app
