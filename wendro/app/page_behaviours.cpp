/*
 * Routes the pointer's back and forward buttons through the page before the history moves, and
 * turns a page's close request into a window close. Both button signals enter one handler, which
 * builds a script, runs it in the web view and swallows the native event. A press ends there; a
 * release continues in an asynchronous callback that reads the script's boolean and then moves the
 * history or leaves it alone.
 */
#include "wendro/app/page_behaviours.h"

#include <nlohmann/json.hpp>

#include "wendro/core/handle.h"

namespace wendro::app {

namespace {

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Formats through JSON so the text is a valid script literal with a point as decimal separator in
// any locale, for example 200.0.
std::string number(double v) {
  return nlohmann::json(v).dump();
}
const char* boolean(bool v) {
  return v ? "true" : "false";
}

// Dispatches the page event of a back/forward press or release; true: WebKit must not see it.
gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != kBackButton && event->button != kForwardButton) return FALSE;
  // GDK adds double and triple press events to the ordinary presses; these are swallowed without a
  // second mousedown.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  const bool back = event->button == kBackButton;
  const bool release = event->type == GDK_BUTTON_RELEASE;
  const double zoom = webkit_web_view_get_zoom_level(view);
  // Widget coordinates grow with the zoom while clientX and clientY do not: x 300 at zoom 1.5
  // becomes 200. A zoom of zero or less divides by 1 instead.
  const double x = event->x / (zoom > 0 ? zoom : 1), y = event->y / (zoom > 0 ? zoom : 1);
  const std::string script =
      history_button_script(release ? "mouseup" : "mousedown", back ? 3 : 4, x, y, event->x_root,
                            event->y_root, static_cast<GdkModifierType>(event->state));
  // A press needs no callback: its answer is not read, so cancelling mousedown alone does not stop
  // the history move.
  if (!release) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return TRUE;
  }
  // After the release, the page's answer decides whether the history moves.
  auto done = +[](GObject* source, GAsyncResult* result, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(source);
    const bool back = GPOINTER_TO_INT(data) != 0;
    GError* raw = nullptr;
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(view, result, &raw));
    // Takes ownership so the error is freed on every return; a failed script shows up below as a
    // null value.
    GErrorPtr error(raw);
    // A page whose scripts cannot run (an error page) cancels nothing.
    const bool proceed =
        !value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get());
    if (!proceed) return;
    if (back)
      webkit_web_view_go_back(view);
    else
      webkit_web_view_go_forward(view);
  };
  // The direction travels inside the pointer value itself, so the callback has nothing to free.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, done,
                                      GINT_TO_POINTER(back ? 1 : 0));
  return TRUE;
}

}  // namespace

std::string history_button_script(const char* type, int page_button, double x, double y,
                                  double screen_x, double screen_y, GdkModifierType state) {
  // While held, the button's bit in `buttons` is 8 (back) or 16 (forward).
  const bool down = std::string(type) == "mousedown";
  const int buttons = down ? (page_button == 3 ? 8 : 16) : 0;
  std::string s = "(function () {\n  var x = " + number(x) + ", y = " + number(y) + ";\n";
  s += "  var target = document.elementFromPoint(x, y) || document.body || "
       "document.documentElement;\n";
  // With nothing to dispatch to, true counts as not cancelled, and a release still moves the
  // history.
  s += "  if (!target) return true;\n";
  s += "  return target.dispatchEvent(new MouseEvent('" + std::string(type) + "', {";
  s += "bubbles: true, cancelable: true, composed: true, view: window, detail: 1, ";
  s += "clientX: x, clientY: y, screenX: " + number(screen_x) + ", screenY: " + number(screen_y);
  s += ", button: " + std::to_string(page_button) + ", buttons: " + std::to_string(buttons);
  s += ", ctrlKey: " + std::string(boolean(state & GDK_CONTROL_MASK));
  s += ", shiftKey: " + std::string(boolean(state & GDK_SHIFT_MASK));
  s += ", altKey: " + std::string(boolean(state & GDK_MOD1_MASK));
  s += ", metaKey: " + std::string(boolean(state & (GDK_META_MASK | GDK_SUPER_MASK)));
  s += "}));\n})();";
  return s;
}

void connect_page_behaviours(WebKitWebView* webview, GtkWindow* window) {
  // GDK delivers only the event types in a widget's mask, so both button kinds are requested
  // before the handlers can rely on them.
  gtk_widget_add_events(GTK_WIDGET(webview), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(webview, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(webview, "button-release-event", G_CALLBACK(on_button), nullptr);
  // window.close() in the page: the web view asks to go; its window is asked to close.
  g_signal_connect(webview, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     // This raises the window's delete-event, so a handler there can still keep
                     // the window open.
                     gtk_window_close(GTK_WINDOW(window));
                   }),
                   window);
}

}  // namespace wendro::app
