#include "wendro/app/window_events.h"

#include "wendro/modules/window/theme.h"

#include <optional>
#include <utility>
#include <vector>

#include "wendro/core/handle.h"
#include "wendro/event/shell_events.h"

namespace wendro::app {

namespace {

// Function forms of GLib's connect macros, so that handlers can be written in place.
template <class F>
GCallback to_callback(F f) {
  return reinterpret_cast<GCallback>(f);
}
void connect_signal(gpointer instance, const char* signal, GCallback handler, gpointer data) {
  g_signal_connect_data(instance, signal, handler, data, nullptr, static_cast<GConnectFlags>(0));
}

}  // namespace

// The drag of files over a web view, from its first motion to its drop or its end.
struct DragState {
  GObjectPtr<GdkDragContext> context;             // the drag being followed
  std::optional<std::vector<std::string>> paths;  // its files, once WebKit has fetched them
  bool inside = false;                            // drag-enter told and no leave since
  int x = 0, y = 0;                               // last position over the web view
  guint leave_source = 0;                         // a leave waiting to be told

  void cancel_leave() {
    if (leave_source) g_source_remove(std::exchange(leave_source, 0));
  }
  void reset(GdkDragContext* next) {
    cancel_leave();
    context = GObjectPtr<GdkDragContext>::share(next);
    paths.reset();
    inside = false;
  }
};

// The state of one watched window; freed when the window is destroyed.
struct WindowEvents::Watched {
  WindowEvents* owner;
  std::string label;
  int width = -1, height = -1, x = G_MININT, y = G_MININT;
  int scale = 0;
  DragState drag;

  // Tells pages that files came over the web view, at the last position.
  void enter() {
    drag.inside = true;
    if (auto payload = event::drag_enter_payload(*drag.paths, drag.x * scale, drag.y * scale))
      (void)owner->hub_->emit_window_event(label, event::kDragEnter, *payload);
  }
};

void WindowEvents::connect(GtkWindow* window, WebKitWebView* webview, const std::string& label) {
  using Watched = WindowEvents::Watched;
  auto* w = new Watched{this, label};
  w->scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  labels_.push_back(label);
  (void)hub_->emit_all(event::kWindowCreated, event::created_payload(label));
  (void)hub_->emit_all(event::kWebviewCreated, event::created_payload(label));

  // Close requests: a page listener on this window may hold the window open.
  connect_signal(window, "delete-event",
                 to_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                   auto* w = static_cast<Watched*>(data);
                   return w->owner->hub_->handle_close_request(w->label) ? TRUE : FALSE;
                 }),
                 w);

  connect_signal(
      window, "configure-event",
      to_callback(+[](GtkWidget* widget, GdkEventConfigure* e, gpointer data) -> gboolean {
        auto* w = static_cast<Watched*>(data);
        const int scale = gtk_widget_get_scale_factor(widget);
        if (e->width != w->width || e->height != w->height) {
          w->width = e->width;
          w->height = e->height;
          (void)w->owner->hub_->emit_window_event(
              w->label, event::kResize,
              event::resize_payload(static_cast<std::uint32_t>(e->width * scale),
                                    static_cast<std::uint32_t>(e->height * scale)));
        }
        if (e->x != w->x || e->y != w->y) {
          w->x = e->x;
          w->y = e->y;
          (void)w->owner->hub_->emit_window_event(w->label, event::kMove,
                                                  event::move_payload(e->x * scale, e->y * scale));
        }
        return FALSE;
      }),
      w);

  connect_signal(window, "focus-in-event",
                 to_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                   auto* w = static_cast<Watched*>(data);
                   (void)w->owner->hub_->emit_window_event(w->label, event::kFocus, nullptr);
                   return FALSE;
                 }),
                 w);
  connect_signal(window, "focus-out-event",
                 to_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                   auto* w = static_cast<Watched*>(data);
                   (void)w->owner->hub_->emit_window_event(w->label, event::kBlur, nullptr);
                   return FALSE;
                 }),
                 w);

  connect_signal(window, "notify::scale-factor",
                 to_callback(+[](GObject* obj, GParamSpec*, gpointer data) {
                   auto* w = static_cast<Watched*>(data);
                   const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(obj));
                   if (scale == w->scale) return;
                   w->scale = scale;
                   int width = 0, height = 0;
                   gtk_window_get_size(GTK_WINDOW(obj), &width, &height);
                   (void)w->owner->hub_->emit_window_event(
                       w->label, event::kScaleChange,
                       event::scale_change_payload(scale, static_cast<std::uint32_t>(width * scale),
                                                   static_cast<std::uint32_t>(height * scale)));
                 }),
                 w);

  // The one place where a web view's new document is told (see App::on_document_committed).
  connect_signal(webview, "load-changed",
                 to_callback(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer data) {
                   if (e != WEBKIT_LOAD_COMMITTED) return;
                   auto* w = static_cast<Watched*>(data);
                   if (w->owner->document_committed_) w->owner->document_committed_(view, w->label);
                 }),
                 w);

  // Files dragged onto the web view. WebKit fetches the data of a drag itself, on the
  // first motion over it (its handlers run after these); the file list is read from that
  // answer, and drag-enter waits for it. A drop of files is taken here, before WebKit sees
  // it: the files are announced to pages and remembered for the file-system scope, and
  // WebKit never opens them in place of the page. Other drags (text, links) are WebKit's.
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(webview));
  connect_signal(webview, "drag-motion",
                 to_callback(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                                 gpointer data) -> gboolean {
                   auto* w = static_cast<Watched*>(data);
                   auto& d = w->drag;
                   d.x = x;
                   d.y = y;
                   if (d.context.get() != context) {
                     d.reset(context);
                   } else {
                     d.cancel_leave();
                     if (d.paths && !d.inside) {
                       // Back over the web view after a leave: the files are known already.
                       w->enter();
                     } else if (d.inside) {
                       (void)w->owner->hub_->emit_window_event(
                           w->label, event::kDragOver,
                           event::drag_over_payload(x * w->scale, y * w->scale));
                     }
                   }
                   return FALSE;
                 }),
                 w);
  connect_signal(webview, "drag-data-received",
                 to_callback(+[](GtkWidget*, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* selection, guint, guint, gpointer data) {
                   auto* w = static_cast<Watched*>(data);
                   auto& d = w->drag;
                   if (d.context.get() != context || d.paths) return;
                   CHandle<gchar*, g_strfreev> uris(gtk_selection_data_get_uris(selection));
                   if (!uris) return;  // another of the drag's forms
                   std::vector<std::string> paths;
                   for (gchar** u = uris.get(); *u; ++u) {
                     GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
                     if (path) paths.emplace_back(path.get());
                   }
                   if (paths.empty()) return;  // links, not files
                   d.paths = std::move(paths);
                   w->enter();
                 }),
                 w);
  // GTK sends a leave right before every drop as well; the leave is only told to pages
  // when no drop follows it in the same turn of the main loop.
  connect_signal(webview, "drag-leave",
                 to_callback(+[](GtkWidget*, GdkDragContext* context, guint, gpointer data) {
                   auto* w = static_cast<Watched*>(data);
                   auto& d = w->drag;
                   if (d.context.get() != context || !d.inside || d.leave_source) return;
                   d.leave_source = g_idle_add(
                       +[](gpointer data) -> gboolean {
                         auto* w = static_cast<Watched*>(data);
                         w->drag.leave_source = 0;
                         w->drag.inside = false;
                         (void)w->owner->hub_->emit_window_event(w->label, event::kDragLeave,
                                                                 nullptr);
                         return G_SOURCE_REMOVE;
                       },
                       w);
                 }),
                 w);
  connect_signal(webview, "drag-drop",
                 to_callback(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) -> gboolean {
                   auto* w = static_cast<Watched*>(data);
                   auto& d = w->drag;
                   if (d.context.get() != context || !d.paths) return FALSE;
                   d.cancel_leave();
                   const std::vector<std::string> paths = std::move(*d.paths);
                   d.reset(nullptr);
                   for (const auto& p : paths) w->owner->dropped_->add(p);
                   if (auto payload = event::drag_drop_payload(paths, x * w->scale, y * w->scale))
                     (void)w->owner->hub_->emit_window_event(w->label, event::kDragDrop, *payload);
                   gtk_drag_finish(context, TRUE, FALSE, time);
                   return TRUE;
                 }),
                 w);

  g_signal_connect_data(
      window, "destroy", to_callback(+[](GtkWidget*, gpointer data) {
        auto* w = static_cast<Watched*>(data);
        w->drag.reset(nullptr);
        (void)w->owner->hub_->emit_window_event(w->label, event::kDestroyed, nullptr);
        w->owner->hub_->forget_webview_document(w->label);
        std::erase(w->owner->labels_, w->label);
      }),
      w, [](gpointer data, GClosure*) { delete static_cast<Watched*>(data); },
      static_cast<GConnectFlags>(0));
}

void WindowEvents::watch_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  auto changed = to_callback(+[](GObject* obj, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowEvents*>(data);
    const auto payload = event::theme_payload(theme_is_dark(GTK_SETTINGS(obj)));
    for (const auto& label : self->labels_)
      (void)self->hub_->emit_window_event(label, event::kThemeChanged, payload);
  });
  connect_signal(settings, "notify::gtk-theme-name", changed, this);
  connect_signal(settings, "notify::gtk-application-prefer-dark-theme", changed, this);
}

}  // namespace wendro::app
