/*
 * Serves window commands from two tables keyed by command name: queries, which return JSON at
 * once, and operations, which are only read here and then handed to the AppHandle.
 * WindowPlugin::handle picks the table, settles the label, finds the window and answers through
 * the resolver. Both tables' functions receive the GTK window, because even reading an operation
 * may need its scale. GTK and GDK report logical pixels, so the geometry helpers multiply by the
 * window's scale before answering.
 */
#include "wendro/modules/window/window_plugin.h"

#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <string_view>

#include "wendro/host/window_layer.h"
#include "wendro/ipc/arguments.h"
#include "wendro/modules/window/dpi.h"
#include "wendro/modules/window/monitor_info.h"
#include "wendro/modules/window/theme.h"
#include "wendro/page/page_scripts.h"

namespace wendro::app {

namespace {

// Largest logical window side X11 can express.
constexpr int kMaxWindowSide = 32767;

int scale_of(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

// A window that is not realized yet has no GdkWindow; it reports no flags, so the full-screen,
// minimized and always-on-top queries answer false for it.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

nlohmann::json position_json(int x, int y) {
  return {{"x", x}, {"y", y}};
}
nlohmann::json size_json(int width, int height) {
  return {{"width", width < 0 ? 0 : width}, {"height", height < 0 ? 0 : height}};
}

// The client area's origin on the screen, in physical pixels.
nlohmann::json inner_position(GtkWindow* window) {
  const int scale = scale_of(window);
  int x = 0, y = 0;
  // The GdkWindow's origin leaves out the window manager's frame. Before the window is realized
  // there is none to ask, so GTK's own idea of the position stands in.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_get_origin(gdk, &x, &y);
  else
    gtk_window_get_position(window, &x, &y);
  return position_json(x * scale, y * scale);
}

// The client area's size (the X window, menu bar included), in physical pixels.
nlohmann::json inner_size(GtkWindow* window) {
  const int scale = scale_of(window);
  int width = 0, height = 0;
  // The same split as for the position: the realized window tells its real size, and until then
  // GTK tells the size it holds for the window.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    width = gdk_window_get_width(gdk);
    height = gdk_window_get_height(gdk);
  } else {
    gtk_window_get_size(window, &width, &height);
  }
  return size_json(width * scale, height * scale);
}

// The window with the window manager's frame, in physical pixels.
GdkRectangle frame_of(GtkWindow* window) {
  GdkRectangle r{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    // No frame exists before the window is realized, so outer_size then gives the same numbers as
    // inner_size.
    gtk_window_get_position(window, &r.x, &r.y);
    gtk_window_get_size(window, &r.width, &r.height);
  }
  const int scale = scale_of(window);
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

GdkDisplay* display_of(GtkWindow* window) {
  return gtk_widget_get_display(GTK_WIDGET(window));
}

nlohmann::json current_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // GDK finds a monitor by the realized window, so before that the answer is null.
  if (!gdk) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(display_of(window), gdk));
}

nlohmann::json primary_monitor(GtkWindow* window) {
  GdkDisplay* display = display_of(window);
  // GDK may know no primary monitor; the null pointer then becomes JSON null.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor_json(monitor);
}

// Where the pointer is on the screen, in physical pixels.
Result<nlohmann::json> cursor_position(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
  // A display can lack a seat, and a seat can lack a pointer; both end in the same error instead
  // of a call on null.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = scale_of(window);
  return position_json(x * scale, y * scale);
}

// A query of one window's state; runs on the main thread.
using Query = std::function<Result<nlohmann::json>(GtkWindow*, const ipc::CommandCall&)>;

// Adapts a function that needs only the window to the Query signature, dropping the call. The
// function is copied into the closure, which therefore stays valid for as long as the table holds
// it.
template <class F>
Query plain(F f) {
  return [f](GtkWindow* w, const ipc::CommandCall&) -> Result<nlohmann::json> { return f(w); };
}

const std::map<std::string_view, Query>& queries() {
  // Built on the first call and kept for the life of the process. The string_view keys are sound
  // because they point at string literals; a key made from a temporary string would dangle.
  static const std::map<std::string_view, Query> table = {
      {"scale_factor", plain([](GtkWindow* w) { return nlohmann::json(double(scale_of(w))); })},
      {"inner_position", plain(inner_position)},
      {"outer_position", plain([](GtkWindow* w) {
         const GdkRectangle r = frame_of(w);
         return position_json(r.x, r.y);
       })},
      {"inner_size", plain(inner_size)},
      {"outer_size", plain([](GtkWindow* w) {
         const GdkRectangle r = frame_of(w);
         return size_json(r.width, r.height);
       })},
      {"is_fullscreen", plain([](GtkWindow* w) {
         return nlohmann::json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
       })},
      {"is_minimized", plain([](GtkWindow* w) {
         return nlohmann::json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
       })},
      {"is_maximized",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_is_maximized(w))); })},
      {"is_focused",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_is_active(w))); })},
      {"is_decorated",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_get_decorated(w))); })},
      {"is_resizable",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_get_resizable(w))); })},
      // GTK maximises only what may be resized; it keeps no separate flag.
      {"is_maximizable",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_get_resizable(w))); })},
      // Window managers iconify ordinary top-level windows and dialogs; GTK keeps no flag.
      {"is_minimizable", plain([](GtkWindow* w) {
         // The hint is the nearest thing to an answer: a normal window or a dialog gives true,
         // while a utility or splash window gives false.
         const GdkWindowTypeHint hint = gtk_window_get_type_hint(w);
         return nlohmann::json(hint == GDK_WINDOW_TYPE_HINT_NORMAL ||
                               hint == GDK_WINDOW_TYPE_HINT_DIALOG);
       })},
      {"is_closable",
       plain([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_get_deletable(w))); })},
      {"is_visible", plain([](GtkWindow* w) {
         // This is the widget's own show flag, so a minimized window still counts as visible.
         return nlohmann::json(bool(gtk_widget_get_visible(GTK_WIDGET(w))));
       })},
      {"is_enabled", plain([](GtkWindow* w) {
         return nlohmann::json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w))));
       })},
      {"is_always_on_top", plain([](GtkWindow* w) {
         return nlohmann::json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0);
       })},
      {"title", plain([](GtkWindow* w) {
         // GTK returns null for a window that never had a title, and a JSON string cannot be built
         // from a null pointer.
         const char* title = gtk_window_get_title(w);
         return nlohmann::json(title ? title : "");
       })},
      {"theme", plain([](GtkWindow* w) {
         // Settings belong to a screen, so they are taken from the one the window is on.
         GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)));
         return nlohmann::json(theme_name(theme_is_dark(settings)));
       })},
      {"current_monitor", plain(current_monitor)},
      {"primary_monitor", plain(primary_monitor)},
      {"available_monitors", plain([](GtkWindow* w) { return all_monitors_json(display_of(w)); })},
      {"cursor_position", [](GtkWindow* w, const ipc::CommandCall&) { return cursor_position(w); }},
      {"monitor_from_point",
       [](GtkWindow* w, const ipc::CommandCall& call) -> Result<nlohmann::json> {
         // The arguments are read in turn, so when both are bad the page hears about x. A point on
         // no monitor is not an error: it resolves to null.
         auto x = ipc::required_arg<double>(call, "x");
         if (!x) return make_error(x.error());
         auto y = ipc::required_arg<double>(call, "y");
         if (!y) return make_error(y.error());
         return monitor_at_physical_point(display_of(w), *x, *y);
       }},
  };
  return table;
}

// The operation a command asks for, read from its arguments; runs on the main thread.
using OperationReader = std::function<Result<WindowOperation>(GtkWindow*, const ipc::CommandCall&)>;

// Makes a reader for commands that carry no arguments: it captures the kind and ignores both the
// window and the call.
OperationReader fixed(WindowOperationKind kind) {
  return [kind](GtkWindow*, const ipc::CommandCall&) -> Result<WindowOperation> {
    return WindowOperation::plain(kind);
  };
}

// A number as a page writes it: whole numbers without a fraction.
std::string number_text(double v) {
  // The bound keeps the cast well inside the range of long long. 800.0 prints as "800", while
  // 800.5 goes through the JSON writer and keeps its fraction.
  if (std::abs(v) < 1e15 && v == std::trunc(v)) return std::to_string(static_cast<long long>(v));
  return nlohmann::json(v).dump();
}

// Reads the size, converts it to logical pixels and checks it both as sent and as converted, so
// that the operation carries only sides from 1 to kMaxWindowSide.
Result<WindowOperation> read_set_size(GtkWindow* window, const ipc::CommandCall& call) {
  auto size = ipc::required_arg<DpiSize>(call, "value");
  if (!size) return make_error(size.error());
  const int scale = scale_of(window);
  const int width = size->logical_width(scale);
  const int height = size->logical_height(scale);
  // Used for the message only, in the page's own unit: at scale 2 the limit reads 65534 for a
  // physical size and 32767 for a logical one.
  const int max = size->physical ? kMaxWindowSide * scale : kMaxWindowSide;
  // Both forms are needed. A logical 0.6 rounds to 1 but is refused as sent; a physical 1 at scale
  // 3 is fine as sent but rounds to 0. At scale 2 a physical 65535 rounds to 32768 and is refused
  // too.
  if (!(size->width >= 1 && size->height >= 1 && width >= 1 && height >= 1 &&
        width <= kMaxWindowSide && height <= kMaxWindowSide)) {
    return make_error("window size " + number_text(size->width) + "x" + number_text(size->height) +
                      " is out of range (1 to " + std::to_string(max) + " " +
                      (size->physical ? "physical" : "logical") + " pixels a side)");
  }
  return WindowOperation::set_size(width, height);
}

const std::map<std::string_view, OperationReader>& operations() {
  // Names here must not also appear in queries(): handle tries the query first, so an operation of
  // the same name would never run.
  static const std::map<std::string_view, OperationReader> table = {
      {"close", fixed(WindowOperationKind::Close)},
      {"destroy", fixed(WindowOperationKind::Destroy)},
      {"minimize", fixed(WindowOperationKind::Minimize)},
      {"unminimize", fixed(WindowOperationKind::Unminimize)},
      {"maximize", fixed(WindowOperationKind::Maximize)},
      {"unmaximize", fixed(WindowOperationKind::Unmaximize)},
      {"toggle_maximize", fixed(WindowOperationKind::ToggleMaximize)},
      {"internal_toggle_maximize", fixed(WindowOperationKind::ToggleMaximize)},
      {"show", fixed(WindowOperationKind::Show)},
      {"hide", fixed(WindowOperationKind::Hide)},
      {"set_focus", fixed(WindowOperationKind::SetFocus)},
      {"start_dragging", fixed(WindowOperationKind::StartDragging)},
      {"set_fullscreen",
       [](GtkWindow*, const ipc::CommandCall& call) -> Result<WindowOperation> {
         // A missing or mistyped value is an error; there is no default, so the window is left as
         // it is.
         auto value = ipc::required_arg<bool>(call, "value");
         if (!value) return make_error(value.error());
         return WindowOperation::with_flag(WindowOperationKind::SetFullscreen, *value);
       }},
      {"set_title",
       [](GtkWindow*, const ipc::CommandCall& call) -> Result<WindowOperation> {
         auto value = ipc::required_arg<std::string>(call, "value");
         if (!value) return make_error(value.error());
         return WindowOperation::set_title(std::move(*value));
       }},
      {"set_size", read_set_size},
  };
  return table;
}

}  // namespace

std::optional<std::string> WindowPlugin::page_script() const {
  // The line break keeps the second script apart from the first, even if the first ends in a line
  // comment.
  return std::string(page::drag_region_script()) + "\n" + std::string(page::window_close_script());
}

Result<std::string> window_label_of(const ipc::CommandCall& call) {
  auto label = ipc::optional_arg<std::string>(call, "label");
  if (!label) return make_error(label.error());
  // Only an absent label falls back to the caller's window. One that cannot be read has already
  // returned an error, so a malformed label never acts on the caller by accident.
  return label->value_or(call.window_label);
}

// Returns false only for a command found in neither table. Once a command is recognised the result
// is true, even when it is rejected, because the resolver has been given its answer.
bool WindowPlugin::handle(ipc::CommandCall& call, AppHandle& handle) {
  if (call.command == "get_all_windows") {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& w : windows_.all()) labels.push_back(w.window_label);
    call.resolver.resolve(std::move(labels));
    return true;
  }
  // Both lookups come before the label is read, so an unknown command is passed over without any
  // answer.
  const auto query = queries().find(call.command);
  const auto operation = operations().find(call.command);
  if (query == queries().end() && operation == operations().end()) return false;

  auto label = window_label_of(call);
  if (!label) {
    call.resolver.reject(label.error());
    return true;
  }
  // Needed for operations as well, although they are sent by label: their readers take the GTK
  // window, and an unknown label is refused here with the usual text.
  auto window = windows_.find_webview_window(*label);
  if (!window) {
    call.resolver.reject(window_not_found_text(*label));
    return true;
  }
  if (query != queries().end()) {
    auto answer = query->second(window->window, call);
    if (!answer)
      call.resolver.reject(answer.error());
    else
      call.resolver.resolve(std::move(*answer));
    return true;
  }
  // Arguments are checked in full before anything is sent, so a bad one rejects the command
  // without touching the window.
  auto op = operation->second(window->window, call);
  if (!op) {
    call.resolver.reject(op.error());
    return true;
  }
  // Answered before the operation is applied: a destroyed window takes its page with it.
  auto sent = handle.send_window_operation(*label, std::move(*op));
  // Success resolves to null: it says that the operation was accepted, and carries no result of
  // it.
  if (!sent)
    call.resolver.reject(sent.error());
  else
    call.resolver.resolve(nullptr);
  return true;
}

std::string window_not_found_text(const std::string& label) {
  return "window not found: `" + label + "`";
}

}  // namespace wendro::app
