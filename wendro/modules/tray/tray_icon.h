// A tray icon: a StatusNotifierItem on the session bus, with its menu exported by
// DBusMenu. Each icon has a bus connection of its own, owns the name
// "org.kde.StatusNotifierItem-<pid>-<n>" there and registers it with the desktop's
// StatusNotifierWatcher; closing the connection takes the icon away again. Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "wendro/host/resource_table.h"
#include "wendro/ipc/page_channel.h"
#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/tray/dbus_menu.h"

namespace wendro::app {

class TrayIcon final : public Resource, public std::enable_shared_from_this<TrayIcon> {
 public:
  TrayIcon(std::string id, std::shared_ptr<MenuHub> hub, DbusMenu::PredefinedRunner predefined);
  ~TrayIcon() override;
  const char* kind() const override { return "tray icon"; }
  void close() override;
  // A tray icon stays on the desktop when the document that made it goes.
  bool outlives_document() const override { return true; }

  const std::string& id() const { return id_; }
  // The bus name the icon registered ("" before it has).
  const std::string& bus_name() const { return bus_name_; }

  // Connects, exports and registers with the watcher; `done` gets an empty text on
  // success, else the failure's text ("no StatusNotifierWatcher on the session bus: ..."
  // when the desktop has none). `serial` makes the bus name unique in the process.
  void start(unsigned serial, std::function<void(std::string)> done);

  void set_title(std::string title);
  void set_tooltip(std::string tooltip);
  void set_icon(std::optional<RgbaIcon> icon);
  void set_visible(bool visible);
  void set_menu(std::shared_ptr<MenuItem> menu);
  void set_menu_on_left_click(bool on_left);
  void set_temp_dir_path(std::optional<std::string> path) { temp_dir_ = std::move(path); }
  void set_handler(ipc::PageChannel handler) { handler_ = std::move(handler); }

 private:
  void emit(const char* signal, GVariant* args = nullptr);
  void send_click(const char* button, int x, int y);
  void register_with_watcher(std::function<void(std::string)> done);
  GVariant* property(const char* name) const;
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError**, gpointer self);

  std::string id_;
  std::string title_;
  std::string tooltip_;
  std::optional<RgbaIcon> icon_;
  bool visible_ = true;
  bool menu_on_left_click_ = true;
  std::optional<std::string> temp_dir_;
  ipc::PageChannel handler_;
  DbusMenu menu_;
  GDBusConnection* connection_ = nullptr;  // owned
  guint registration_ = 0;
  guint watch_ = 0;
  std::string bus_name_;
  bool closed_ = false;
  bool seen_watcher_gone_ = false;
};

}  // namespace wendro::app
