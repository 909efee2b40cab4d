/*
 * Carries out window commands sent by pages and supplies the drag-region script. A command name is
 * looked up in a fixed table, the target window is resolved from the call, and the call is
 * answered before the GTK action runs. A name outside the table is left unanswered and reported as
 * not handled.
 */
#include "wendro/app/window_plugin.h"

#include <gtk/gtk.h>

#include "wendro/app/app.h"
#include "wendro/page/page_scripts.h"

namespace wendro::app {

namespace {

// The window a command names: its "label" argument, else the calling window.
std::string target_label(const ipc::CommandCall& call) {
  if (const auto* json = std::get_if<nlohmann::json>(&call.args)) {
    if (json->is_object()) {
      auto it = json->find("label");
      // A label that is missing or not a string falls through to the calling window.
      if (it != json->end() && it->is_string()) return it->get<std::string>();
    }
  }
  return call.window_label;
}

void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // The move drag below expects root-window coordinates, which this call gives; without a pointer
  // device they stay 0, 0.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary button, the one whose release ends the drag.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
}

}  // namespace

std::optional<std::string> WindowPlugin::page_script() const {
  return std::string(page::drag_region_script());
}

bool WindowPlugin::handle(ipc::CommandCall& call, AppHandle&) {
  using Action = void (*)(GtkWindow*);
  // "close" goes through delete-event, where a handler may refuse it; "destroy" skips that
  // question and tears the window down at once.
  static const std::pair<std::string_view, Action> kActions[] = {
      {"start_dragging", start_dragging},
      {"internal_toggle_maximize", toggle_maximize},
      {"close", [](GtkWindow* w) { gtk_window_close(w); }},
      {"destroy", [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }},
      {"minimize", [](GtkWindow* w) { gtk_window_iconify(w); }},
      {"maximize", [](GtkWindow* w) { gtk_window_maximize(w); }},
      {"unmaximize", [](GtkWindow* w) { gtk_window_unmaximize(w); }},
      {"toggle_maximize", toggle_maximize},
      {"show", [](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); }},
      {"hide", [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }},
  };
  for (const auto& [command, action] : kActions) {
    if (call.command != command) continue;
    auto window = app_.find_webview_window(target_label(call));
    if (!window) {
      // A rejected call still counts as handled, hence true.
      call.resolver.reject("window not found");
      return true;
    }
    // Answer first: a destroyed window takes its web view, and the page, with it.
    call.resolver.resolve(nullptr);
    action(window->window);
    return true;
  }
  // Reached only when no name matched, with the resolver untouched.
  return false;
}

}  // namespace wendro::app
