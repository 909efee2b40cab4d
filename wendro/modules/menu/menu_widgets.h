// GTK widgets that show menus: a window's menu bar and pop-up menus. Each widget follows
// its item: a change of text, state, accelerator, icon or children shows at once in every
// widget that shows the item. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>

#include "wendro/modules/menu/menu_item.h"

namespace wendro::app {

// Where a shown menu acts: the window (and its web view) and, for a window's menu bar,
// the group that binds the items' accelerators to the window.
struct MenuViewContext {
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  GtkAccelGroup* accel = nullptr;
};

class MenuWidgets final : public MenuHub::Listener {
 public:
  // `predefined` carries out what a predefined item does.
  using PredefinedRunner = std::function<void(const MenuItem&, const MenuViewContext&)>;
  MenuWidgets(std::shared_ptr<MenuHub> hub, PredefinedRunner predefined);
  ~MenuWidgets() override;
  MenuWidgets(const MenuWidgets&) = delete;
  MenuWidgets& operator=(const MenuWidgets&) = delete;

  // A new (floating) GtkMenuBar showing `menu`'s items.
  GtkWidget* menu_bar(const std::shared_ptr<MenuItem>& menu, const MenuViewContext& context);
  // A new GtkMenu showing `menu`'s items (the caller sinks and pops it up).
  GtkWidget* popup_menu(const std::shared_ptr<MenuItem>& menu, const MenuViewContext& context);

  void menu_changed(MenuItem& item, MenuChange change) override;

  // GTK's label text for an item's text: "&File" becomes "_File" (the mnemonic), "&&" a
  // single "&", and "_" stays a plain underscore.
  static std::string mnemonic_label(const std::string& text);

 private:
  struct Context;
  void fill(GtkWidget* shell, MenuItem& container);
  GtkWidget* build_item(const std::shared_ptr<MenuItem>& item, const MenuViewContext& context);
  void show_content(GtkWidget* widget, const MenuItem& item);
  void bind_accelerator(GtkWidget* widget, const MenuItem& item);
  void track_shell(GtkWidget* shell, MenuItem& container, const MenuViewContext& context);
  static void on_activate(GtkMenuItem* widget, gpointer self);
  static void on_item_destroy(GtkWidget* widget, gpointer self);
  static void on_shell_destroy(GtkWidget* widget, gpointer self);

  std::shared_ptr<MenuHub> hub_;
  PredefinedRunner predefined_;
  std::multimap<MenuItem*, GtkWidget*> items_;   // item widgets by the item they show
  std::multimap<MenuItem*, GtkWidget*> shells_;  // menu shells by the container they list
};

}  // namespace wendro::app
