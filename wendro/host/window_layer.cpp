/*
 * Creates the GTK windows with their web views, finds them by label or web view, and carries out
 * operations on them. `receive` only queues an operation; a single idle callback later drains the
 * queue in order on the main loop. Each operation names its window by label and is looked up again
 * when applied, so one whose window has gone meanwhile is dropped. The "destroy" signal is what
 * removes a window from the map and then tells the owner through `on_destroyed`.
 */
#include "wendro/host/window_layer.h"

namespace wendro::app {

namespace {

// Moves the window with the pointer from where the pointer is now (the page saw a press).
void start_move_drag(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // Without a seat there is no pointer and the drag starts from 0, 0. The position is in root
  // window coordinates, as the drag call expects.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

WindowLayer::~WindowLayer() {
  // Both the idle callback and the "destroy" handlers carry a bare `this`; left in place, they
  // would run on a dead object. The windows themselves are not destroyed here.
  if (idle_id_) g_source_remove(idle_id_);
  for (auto& [label, w] : windows_) g_signal_handlers_disconnect_by_data(w.window, this);
}

void WindowLayer::add(const WindowSettings& s, WebKitWebView* webview) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
  // A bound given for one dimension leaves the other open, with 0 as the smallest and G_MAXSHORT
  // as the largest value. With only `max_width` 800, the hints say at most 800 by 32767 and set no
  // minimum.
  if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (s.min_width || s.min_height) {
      geometry.min_width = static_cast<int>(s.min_width.value_or(0));
      geometry.min_height = static_cast<int>(s.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      geometry.max_width = static_cast<int>(s.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(s.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  // Centering wins over a position, and a position counts only when both coordinates are given.
  if (s.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else if (s.x && s.y)
    gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_keep_below(window, s.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focus);
  if (s.visible_on_all_workspaces) gtk_window_stick(window);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);

  // A column: the menu bar (when a page sets one) above the web view.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the end and expanding, so a menu bar packed at the start sits above it. The menu
  // functions find this column as the web view's parent, so the web view must stay its direct
  // child.
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  windows_[s.label] = WebviewWindow{s.label, s.label, window, webview};
  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), this);

  // A window that starts hidden has its column and web view unshown as well, which is why the Show
  // operation shows all children and not just the window.
  if (s.visible) {
    gtk_widget_show_all(widget);
    if (s.focus) gtk_window_present(window);
  }
  gtk_widget_grab_focus(GTK_WIDGET(webview));
}

std::optional<WebviewWindow> WindowLayer::find_webview_window(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.webview_label != label) return std::nullopt;
  return it->second;
}

std::vector<WebviewWindow> WindowLayer::all() const {
  std::vector<WebviewWindow> out;
  for (const auto& [label, w] : windows_) out.push_back(w);
  return out;
}

std::optional<WebviewWindow> WindowLayer::find_by_webview(WebKitWebView* webview) const {
  for (const auto& [label, w] : windows_)
    if (w.webview == webview) return w;
  return std::nullopt;
}

bool WindowLayer::set_menu_bar(const std::string& label, GtkWidget* bar) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(it->second.webview));
  // The old bar goes first, so a column holds at most one set through here. A null `bar` therefore
  // just removes the current one.
  if (GtkWidget* old = menu_bar(label)) gtk_widget_destroy(old);
  if (!bar) return true;
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  // The web view was packed earlier and precedes the new bar in the child list; this moves the bar
  // to the front.
  gtk_box_reorder_child(GTK_BOX(column), bar, 0);
  gtk_widget_show_all(bar);
  return true;
}

GtkWidget* WindowLayer::menu_bar(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(it->second.webview));
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(column));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_MENU_BAR(l->data)) found = GTK_WIDGET(l->data);
  // The returned list belongs to the caller but the widgets in it do not, so only the list is
  // freed.
  g_list_free(children);
  return found;
}

void WindowLayer::receive(const std::string& label, WindowOperation op) {
  // Focus is judged when asked for, not when applied: a hidden or minimized window ignores it.
  // Operations still in the queue don't count, so Show followed at once by SetFocus on a hidden
  // window only shows it.
  if (op.kind == WindowOperationKind::SetFocus) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    GtkWidget* w = GTK_WIDGET(it->second.window);
    GdkWindow* gdk = gtk_widget_get_window(w);
    bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    if (!gtk_widget_get_visible(w) || minimized) return;
  }
  queue_.push_back(Pending{label, std::move(op)});
  schedule();
}

void WindowLayer::schedule() {
  // A nonzero id means a drain is already pending and will pick up the new entry too.
  if (!idle_id_) idle_id_ = g_idle_add(drain, this);
}

gboolean WindowLayer::drain(gpointer data) {
  auto* self = static_cast<WindowLayer*>(data);
  // Cleared before any operation runs, because this source removes itself on return. With the old
  // id kept, `schedule` would take a drain to be pending and later operations would stay in the
  // queue.
  self->idle_id_ = 0;
  while (!self->queue_.empty()) {
    // Taken out of the queue before it runs, since applying it can trigger handlers that queue
    // more; the loop picks those up as well.
    Pending p = std::move(self->queue_.front());
    self->queue_.pop_front();
    self->apply(p);
  }
  return G_SOURCE_REMOVE;
}

void WindowLayer::apply(const Pending& p) {
  auto it = windows_.find(p.label);
  if (it == windows_.end()) return;
  GtkWindow* window = it->second.window;
  const bool flag = p.op.flag;
  switch (p.op.kind) {
    case WindowOperationKind::SetIcon: {
      // An operation of this kind must carry an icon. Its pixels are 8-bit RGBA, and `rowstride`
      // is the length of a row in bytes.
      const WindowIcon& icon = *p.op.icon;
      // The pixbuf refers to a copy that it frees itself.
      auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                    icon.height, icon.rowstride);
      // The pixbuf keeps its own reference to the bytes, so this one can be dropped at once.
      g_bytes_unref(bytes);
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
      break;
    }
    case WindowOperationKind::SetResizable:
      gtk_window_set_resizable(window, flag);
      break;
    case WindowOperationKind::Show:
      gtk_widget_show_all(GTK_WIDGET(window));
      break;
    case WindowOperationKind::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowOperationKind::SetFocus:
      gtk_window_present_with_time(window, 0);
      break;
    case WindowOperationKind::SetFullscreen:
      // Window managers keep a fixed-size window at its size in full screen too: such a
      // window is resizable while it is in full screen, and gets its size back after.
      if (flag) {
        // Only the first request records the geometry. A repeated one finds the window resizable
        // and already noted; recording again would replace the real size with the full-screen one.
        if (!gtk_window_get_resizable(window) && !fixed_while_fullscreen_.count(p.label)) {
          GdkRectangle before{};
          gtk_window_get_position(window, &before.x, &before.y);
          gtk_window_get_size(window, &before.width, &before.height);
          fixed_while_fullscreen_[p.label] = before;
          gtk_window_set_resizable(window, TRUE);
          // GTK hands the new size hints to the window manager only at its next layout,
          // but the full-screen request leaves at once: a window manager that reads the
          // request first still sees a fixed-size window and refuses it. Clearing the hints
          // now puts the change ahead of the request; GTK sets its own again after.
          if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
            GdkGeometry none{};
            gdk_window_set_geometry_hints(gdk, &none, static_cast<GdkWindowHints>(0));
          }
        }
        gtk_window_fullscreen(window);
      } else {
        gtk_window_unfullscreen(window);
        auto fixed = fixed_while_fullscreen_.find(p.label);
        if (fixed != fixed_while_fullscreen_.end()) {
          // Copied out because erasing the entry invalidates `fixed`.
          const GdkRectangle before = fixed->second;
          fixed_while_fullscreen_.erase(fixed);
          // Undoes the switch made on entry: a window fixed at 400 by 300 at 100, 50 becomes fixed
          // again, then gets that size and position back. The default size is set too, since a
          // fixed-size window doesn't go below it.
          gtk_window_set_resizable(window, FALSE);
          gtk_window_set_default_size(window, before.width, before.height);
          gtk_window_resize(window, before.width, before.height);
          gtk_window_move(window, before.x, before.y);
        }
      }
      break;
    case WindowOperationKind::SetAlwaysOnTop:
      gtk_window_set_keep_above(window, flag);
      break;
    case WindowOperationKind::SetDecorations:
      gtk_window_set_decorated(window, flag);
      break;
    case WindowOperationKind::SetSize:
      // A window that is not resizable keeps at least its default size: both change.
      gtk_window_set_default_size(window, p.op.width, p.op.height);
      gtk_window_resize(window, p.op.width, p.op.height);
      break;
    case WindowOperationKind::SetTitle:
      gtk_window_set_title(window, p.op.text.c_str());
      break;
    case WindowOperationKind::Maximize:
      gtk_window_maximize(window);
      break;
    case WindowOperationKind::Unmaximize:
      gtk_window_unmaximize(window);
      break;
    case WindowOperationKind::ToggleMaximize:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case WindowOperationKind::Minimize:
      gtk_window_iconify(window);
      break;
    case WindowOperationKind::Hide:
      gtk_widget_hide(GTK_WIDGET(window));
      break;
    case WindowOperationKind::Close:
      // Asks the window to close as its close button would, so a "delete-event" handler may keep
      // it open; Destroy below gives no such chance.
      gtk_window_close(window);
      break;
    case WindowOperationKind::Destroy:
      gtk_widget_destroy(GTK_WIDGET(window));  // removes the entry: nothing after this line
      break;
    case WindowOperationKind::StartDragging:
      start_move_drag(window);
      break;
  }
}

void WindowLayer::on_window_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<WindowLayer*>(data);
  for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
    if (GTK_WIDGET(it->second.window) == widget) {
      // Copied before the entry is erased, so that the callback gets the window's data while the
      // layer no longer lists it. The callback can then look at the remaining windows or reuse the
      // label.
      WebviewWindow gone = it->second;
      self->windows_.erase(it);
      // Otherwise a later window with the same label would inherit this one's saved geometry.
      self->fixed_while_fullscreen_.erase(gone.window_label);
      if (self->on_destroyed) self->on_destroyed(gone);
      return;
    }
  }
}

}  // namespace wendro::app
