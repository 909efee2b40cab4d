// The "menu" core module: menus, submenus and items as records of the calling web view,
// shown as a window's menu bar or as a pop-up menu. A click on an item sends the item's
// id on the page channel handed in when the item was made.
//
// Arguments (lower camel case): new {kind, options, handler} -> [rid, id]; an item in
// arguments is [rid, kind], in answers [rid, id, kind]; append/prepend {rid, kind, items};
// insert {rid, kind, items, position}; remove {rid, kind, item}; remove_at {rid, kind,
// position}; items {rid, kind}; get {rid, kind, id}; popup {rid, kind, window?, at?};
// create_default {}; set_as_window_menu {rid, window?} -> the menu it replaced or null;
// text/set_text, is_enabled/set_enabled, is_checked/set_checked, set_accelerator,
// set_icon {rid, kind, ...}. The commands that only another desktop has answer an error.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "wendro/core/handle.h"
#include "wendro/host/plugin.h"
#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/menu/menu_widgets.h"

namespace wendro::app {

class WindowLayer;

class MenuPlugin final : public Plugin {
 public:
  // `app` carries out Quit and names the program in the About window.
  MenuPlugin(WindowLayer& windows, AppHandle& app, std::shared_ptr<MenuHub> hub);
  ~MenuPlugin() override;
  std::string_view name() const override { return "menu"; }
  bool handle(ipc::CommandCall& call, AppHandle& handle) override;

 private:
  struct WindowMenu {
    std::shared_ptr<MenuItem> menu;
    GObjectPtr<GtkAccelGroup> accel;
  };
  void make(ipc::CommandCall& call, ResourceTable& table);
  void create_default(ipc::CommandCall& call, ResourceTable& table);
  void set_as_window_menu(ipc::CommandCall& call, ResourceTable& table);
  void popup(ipc::CommandCall& call, ResourceTable& table);
  std::string next_id();

  WindowLayer& windows_;
  AppHandle& app_;
  std::shared_ptr<MenuHub> hub_;
  MenuWidgets widgets_;
  std::map<std::string, WindowMenu> window_menus_;  // by window label
  std::uint64_t next_id_ = 0;
};

}  // namespace wendro::app
