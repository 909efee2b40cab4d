/*
 * Builds GTK menu bars, pop-up menus and nested submenus from a tree of menu items and keeps them
 * in step with later changes. A shell is filled child by child, and a submenu child gets a shell
 * of its own, so building recurses. Each widget carries its item and view context as object data,
 * while two multimaps lead from an item back to its widgets. Hub notices refresh widgets through
 * those maps, clicks go to the item or the predefined runner, and destroy handlers drop the map
 * entries.
 */
#include "wendro/modules/menu/menu_widgets.h"

#include <vector>

namespace wendro::app {

namespace {

constexpr const char* kItemKey = "wendro-menu-item";
constexpr const char* kContextKey = "wendro-menu-context";
constexpr const char* kBoundKey = "wendro-menu-bound-accel";

struct BoundAccel {
  unsigned keyval;
  unsigned modifiers;
};

MenuItem* item_of(GtkWidget* widget) {
  auto* held =
      static_cast<std::shared_ptr<MenuItem>*>(g_object_get_data(G_OBJECT(widget), kItemKey));
  return held ? held->get() : nullptr;
}

bool is_separator(const MenuItem& item) {
  return item.item_kind() == MenuKind::Predefined &&
         item.predefined() == PredefinedAction::Separator;
}

// A pixbuf that owns a copy of the icon's pixels, scaled to menu size.
GdkPixbuf* icon_pixbuf(const RgbaIcon& icon, int size) {
  // The bytes object copies the pixels and the pixbuf takes its own reference to it, so the local
  // reference can go right away. Pixels are 8-bit RGBA without row padding: a 32-pixel-wide icon
  // has rows of 32 * 4 = 128 bytes.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                              icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  if (icon.width == size && icon.height == size) return full;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

}  // namespace

// View context stored on a widget and freed with it. It holds a reference to the accelerator group
// for later rebinding; window and web view are plain pointers.
struct MenuWidgets::Context {
  MenuViewContext view;
  explicit Context(const MenuViewContext& c) : view(c) {
    if (view.accel) g_object_ref(view.accel);
  }
  ~Context() {
    if (view.accel) g_object_unref(view.accel);
  }
  static void free(gpointer p) { delete static_cast<Context*>(p); }
};

MenuWidgets::MenuWidgets(std::shared_ptr<MenuHub> hub, PredefinedRunner predefined)
    : hub_(std::move(hub)), predefined_(std::move(predefined)) {
  hub_->add(this);
}

MenuWidgets::~MenuWidgets() {
  // Leaving the hub first stops further change notices. Widgets may outlive this object and their
  // handlers carry it as a raw pointer, so they are disconnected; a later click or destroy would
  // otherwise use freed memory.
  hub_->remove(this);
  for (auto& [item, widget] : items_) g_signal_handlers_disconnect_by_data(widget, this);
  for (auto& [item, widget] : shells_) g_signal_handlers_disconnect_by_data(widget, this);
}

// One pass over the text, looking ahead only after '&'. "Cut && _Paste&" becomes "Cut & __Paste&":
// the pair collapses to one '&', the underscore is doubled so GTK shows it, and the last '&' stays
// because no letter follows to mark.
std::string MenuWidgets::mnemonic_label(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      } else {
        out += '&';
      }
    } else {
      out += c;
    }
  }
  return out;
}

GtkWidget* MenuWidgets::menu_bar(const std::shared_ptr<MenuItem>& menu,
                                 const MenuViewContext& context) {
  GtkWidget* bar = gtk_menu_bar_new();
  // Tracking comes before filling, because fill reads the view context that track_shell stores on
  // the shell.
  track_shell(bar, *menu, context);
  fill(bar, *menu);
  return bar;
}

GtkWidget* MenuWidgets::popup_menu(const std::shared_ptr<MenuItem>& menu,
                                   const MenuViewContext& context) {
  GtkWidget* shell = gtk_menu_new();
  track_shell(shell, *menu, context);
  fill(shell, *menu);
  return shell;
}

void MenuWidgets::track_shell(GtkWidget* shell, MenuItem& container,
                              const MenuViewContext& context) {
  g_object_set_data_full(G_OBJECT(shell), kContextKey, new Context(context), Context::free);
  // The shell keeps its container alive for as long as it shows it.
  g_object_set_data_full(G_OBJECT(shell), kItemKey,
                         new std::shared_ptr<MenuItem>(container.shared_from_this()),
                         [](gpointer p) { delete static_cast<std::shared_ptr<MenuItem>*>(p); });
  if (context.accel && GTK_IS_MENU(shell)) gtk_menu_set_accel_group(GTK_MENU(shell), context.accel);
  shells_.emplace(&container, shell);
  g_signal_connect(shell, "destroy", G_CALLBACK(on_shell_destroy), this);
}

// Only appends, so a shell that already has items must be emptied first, as menu_changed does.
// Without a stored context the items get an empty one.
void MenuWidgets::fill(GtkWidget* shell, MenuItem& container) {
  const auto* context = static_cast<Context*>(g_object_get_data(G_OBJECT(shell), kContextKey));
  const MenuViewContext view = context ? context->view : MenuViewContext{};
  for (const auto& child : container.children()) {
    GtkWidget* widget = build_item(child, view);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    gtk_widget_show_all(widget);
  }
}

GtkWidget* MenuWidgets::build_item(const std::shared_ptr<MenuItem>& item,
                                   const MenuViewContext& context) {
  GtkWidget* widget;
  if (is_separator(*item))
    widget = gtk_separator_menu_item_new();
  else if (item->item_kind() == MenuKind::Check)
    widget = gtk_check_menu_item_new();
  else
    widget = gtk_menu_item_new();

  g_object_set_data_full(G_OBJECT(widget), kItemKey, new std::shared_ptr<MenuItem>(item),
                         [](gpointer p) { delete static_cast<std::shared_ptr<MenuItem>*>(p); });
  g_object_set_data_full(G_OBJECT(widget), kContextKey, new Context(context), Context::free);
  items_.emplace(item.get(), widget);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_item_destroy), this);

  // A predefined item that is not shown here is still built and tracked, but no-show-all keeps the
  // gtk_widget_show_all call in fill from revealing it.
  if (item->item_kind() == MenuKind::Predefined && item->predefined() &&
      !predefined_shown_here(*item->predefined())) {
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_widget_hide(widget);
  }
  if (is_separator(*item)) return widget;

  show_content(widget, *item);
  gtk_widget_set_sensitive(widget, item->enabled());
  // Setting the state emits "activate", so it happens before on_activate is connected below;
  // otherwise building a ticked item would count as a click.
  if (item->item_kind() == MenuKind::Check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked());
  if (item->item_kind() == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    track_shell(submenu, *item, context);
    fill(submenu, *item);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  } else {
    bind_accelerator(widget, *item);
    // After GTK's own handler, so a check item's new state is read.
    g_signal_connect_after(widget, "activate", G_CALLBACK(on_activate), this);
  }
  return widget;
}

void MenuWidgets::show_content(GtkWidget* widget, const MenuItem& item) {
  // A menu item holds a single child, so on a later change the old content must go before the new
  // box is added.
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(widget))) gtk_widget_destroy(old);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (item.icon() &&
      (item.item_kind() == MenuKind::Icon || item.item_kind() == MenuKind::Submenu)) {
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    GdkPixbuf* pixbuf = icon_pixbuf(*item.icon(), size);
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_label(item.text()).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  // The key is set as text to display whether or not it is bound, so pop-up menus without a group
  // and predefined items show it too.
  if (item.accelerator()) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), item.accelerator()->keyval,
                              static_cast<GdkModifierType>(item.accelerator()->modifiers));
  }
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  gtk_widget_show_all(box);
}

void MenuWidgets::bind_accelerator(GtkWidget* widget, const MenuItem& item) {
  const auto* context = static_cast<Context*>(g_object_get_data(G_OBJECT(widget), kContextKey));
  if (!context || !context->view.accel) return;
  GtkAccelGroup* accel = context->view.accel;
  // The recorded key is removed, not the item's current one: after a change from Ctrl+S to Ctrl+D
  // the item already says Ctrl+D, while the group still has Ctrl+S. Clearing the data frees the
  // record, so it comes after the last use of bound.
  if (auto* bound = static_cast<BoundAccel*>(g_object_get_data(G_OBJECT(widget), kBoundKey))) {
    gtk_widget_remove_accelerator(widget, accel, bound->keyval,
                                  static_cast<GdkModifierType>(bound->modifiers));
    g_object_set_data(G_OBJECT(widget), kBoundKey, nullptr);
  }
  // Predefined editing items keep their keys for the web view, which handles them itself.
  if (!item.accelerator() || item.item_kind() == MenuKind::Predefined) return;
  gtk_widget_add_accelerator(widget, "activate", accel, item.accelerator()->keyval,
                             static_cast<GdkModifierType>(item.accelerator()->modifiers),
                             static_cast<GtkAccelFlags>(0));
  g_object_set_data_full(G_OBJECT(widget), kBoundKey,
                         new BoundAccel{item.accelerator()->keyval, item.accelerator()->modifiers},
                         [](gpointer p) { delete static_cast<BoundAccel*>(p); });
}

void MenuWidgets::menu_changed(MenuItem& item, MenuChange change) {
  // A snapshot of the widgets, since rebuilding destroys and creates widgets whose handlers change
  // the multimap and would upset a live iteration.
  auto collect = [&](std::multimap<MenuItem*, GtkWidget*>& map) {
    std::vector<GtkWidget*> out;
    auto [from, to] = map.equal_range(&item);
    for (auto it = from; it != to; ++it) out.push_back(it->second);
    return out;
  };
  // An earlier step may have destroyed a widget in the snapshot, so its address is looked up again
  // before use.
  auto still_shown = [&](std::multimap<MenuItem*, GtkWidget*>& map, GtkWidget* w) {
    auto [from, to] = map.equal_range(&item);
    for (auto it = from; it != to; ++it)
      if (it->second == w) return true;
    return false;
  };
  if (change == MenuChange::Children) {
    for (GtkWidget* shell : collect(shells_)) {
      if (!still_shown(shells_, shell)) continue;
      GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
      // The list is a copy, so children can be destroyed while it is walked. Nested submenus go
      // with their items and leave the maps through their destroy handlers.
      for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
      g_list_free(children);
      fill(shell, item);
    }
    return;
  }
  if (is_separator(item)) return;
  for (GtkWidget* widget : collect(items_)) {
    if (!still_shown(items_, widget)) continue;
    switch (change) {
      case MenuChange::Text:
      case MenuChange::Icon:
        show_content(widget, item);
        break;
      case MenuChange::Accelerator:
        show_content(widget, item);
        bind_accelerator(widget, item);
        break;
      case MenuChange::Enabled:
        gtk_widget_set_sensitive(widget, item.enabled());
        break;
      case MenuChange::Checked:
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
          // Blocked because set_active emits "activate" when the state differs, and a change made
          // by code would then be handled as a click.
          g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(on_activate), this);
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked());
          g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(on_activate), this);
        }
        break;
      case MenuChange::Children:
        break;
    }
  }
}

void MenuWidgets::on_activate(GtkMenuItem* widget, gpointer data) {
  auto* self = static_cast<MenuWidgets*>(data);
  auto* held =
      static_cast<std::shared_ptr<MenuItem>*>(g_object_get_data(G_OBJECT(widget), kItemKey));
  if (!held) return;
  std::shared_ptr<MenuItem> item = *held;  // the widget may go while the page is told
  const auto* context = static_cast<Context*>(g_object_get_data(G_OBJECT(widget), kContextKey));
  const MenuViewContext view = context ? context->view : MenuViewContext{};
  switch (item->item_kind()) {
    case MenuKind::Check:
      // GTK has already flipped the widget, so the item takes over that state before it reports
      // the click.
      item->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
      item->activated();
      break;
    case MenuKind::Predefined:
      if (self->predefined_) self->predefined_(*item, view);
      break;
    case MenuKind::Submenu:
    case MenuKind::Menu:
      break;
    default:
      item->activated();
      break;
  }
}

void MenuWidgets::on_item_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<MenuWidgets*>(data);
  // At "destroy" the widget's data is still in place, so the item pointer can serve as the key.
  // Several widgets may share that key, hence the match on the widget too.
  MenuItem* item = item_of(widget);
  auto [from, to] = self->items_.equal_range(item);
  for (auto it = from; it != to; ++it) {
    if (it->second == widget) {
      self->items_.erase(it);
      break;
    }
  }
}

void MenuWidgets::on_shell_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<MenuWidgets*>(data);
  MenuItem* item = item_of(widget);
  auto [from, to] = self->shells_.equal_range(item);
  for (auto it = from; it != to; ++it) {
    if (it->second == widget) {
      self->shells_.erase(it);
      break;
    }
  }
}

}  // namespace wendro::app
