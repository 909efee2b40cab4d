// A menu exported on the session bus by the DBusMenu protocol (interface
// "com.canonical.dbusmenu"), as a tray host shows it. The layout follows the menu's
// items: any change bumps the revision and announces "LayoutUpdated", and an entry the
// host reports clicked activates its item. Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

#include "wendro/modules/menu/menu_item.h"

namespace wendro::app {

class DbusMenu final : public MenuHub::Listener {
 public:
  // What a predefined item does when chosen from the exported menu.
  using PredefinedRunner = std::function<void(const MenuItem&)>;

  DbusMenu(std::shared_ptr<MenuHub> hub, PredefinedRunner predefined);
  ~DbusMenu() override;
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Exports the menu at `path` on `connection`; false (and `error` set) when that fails.
  bool export_on(GDBusConnection* connection, const char* path, GError** error);
  void unexport();

  // The menu shown (null: an empty menu).
  void set_root(std::shared_ptr<MenuItem> root);
  const std::shared_ptr<MenuItem>& root() const { return root_; }
  unsigned revision() const { return revision_; }

  void menu_changed(MenuItem& item, MenuChange change) override;

  // The entry's properties as the protocol names them (for the tests of the layout).
  GVariant* layout(int parent, int depth) const;  // (ia{sv}av), floating
  // Handles an event of the host; false when `id` names no entry.
  bool event(int id, const char* event_id);

 private:
  struct Entry {
    std::shared_ptr<MenuItem> item;  // null for the root
    std::vector<int> children;
  };
  void rebuild();
  int add_entries(const std::shared_ptr<MenuItem>& item);
  GVariant* properties(int id) const;
  GVariant* property(int id, const char* name) const;
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError**, gpointer self);

  std::shared_ptr<MenuHub> hub_;
  PredefinedRunner predefined_;
  std::shared_ptr<MenuItem> root_;
  std::vector<Entry> entries_;  // by entry id; 0 is the root
  unsigned revision_ = 1;
  GDBusConnection* connection_ = nullptr;  // not owned
  std::string path_;
  guint registration_ = 0;
};

}  // namespace wendro::app
