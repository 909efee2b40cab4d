// The "tray" core module: tray icons as records of the calling web view, shown by the
// desktop's StatusNotifierWatcher. Clicks on an icon go to the page channel handed to
// `new` as {type: "Click", id, position, rect, button: "Left"|"Middle"|"Right",
// buttonState: "Up"}; choosing an entry of its menu activates the menu item, whose own
// channel hears of it.
//
// Arguments (lower camel case): new {options: {id?, icon?, menu?: [rid, kind], tooltip?,
// title?, tempDirPath?, iconAsTemplate?, menuOnLeftClick?|showMenuOnLeftClick?}, handler}
// -> [rid, id]; get_by_id {id} -> rid or null; remove_by_id {id}; set_icon {rid, icon};
// set_menu {rid, menu}; set_tooltip {rid, tooltip}; set_title {rid, title}; set_visible
// {rid, visible}; set_temp_dir_path {rid, path}; set_icon_as_template {rid, asTemplate};
// set_show_menu_on_left_click {rid, onLeft}.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "wendro/host/plugin.h"
#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/tray/tray_icon.h"

namespace wendro::app {

class WindowLayer;

class TrayPlugin final : public Plugin {
 public:
  TrayPlugin(WindowLayer& windows, AppHandle& app, std::shared_ptr<MenuHub> hub)
      : windows_(windows), app_(app), hub_(std::move(hub)) {}
  std::string_view name() const override { return "tray"; }
  bool handle(ipc::CommandCall& call, AppHandle& handle) override;
  void on_exit() override;

 private:
  struct Held {
    std::string webview;
    Rid rid = 0;
    std::weak_ptr<TrayIcon> icon;
  };
  void make(ipc::CommandCall& call, const std::shared_ptr<ResourceTable>& table);
  std::shared_ptr<TrayIcon> by_id(const std::string& webview, const std::string& id, Rid* rid);

  WindowLayer& windows_;
  AppHandle& app_;
  std::shared_ptr<MenuHub> hub_;
  std::map<std::string, Held> by_id_;  // every icon by its id
  std::set<std::string> starting_;     // ids of icons still registering
  unsigned serial_ = 0;
};

}  // namespace wendro::app
