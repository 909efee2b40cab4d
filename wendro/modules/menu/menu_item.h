// The menu model: menus, submenus and items as records of the web view that made them.
//
// An item may sit in several containers at once (the window's menu bar and a tray menu);
// what shows it (GTK widgets, a tray's exported menu) listens to the hub for changes.
// Every operation runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/resource_table.h"
#include "wendro/ipc/page_channel.h"
#include "wendro/modules/menu/accelerator.h"

namespace wendro::app {

enum class MenuKind { MenuItem, Predefined, Check, Icon, Submenu, Menu };

// "MenuItem", "Predefined", "Check", "Icon", "Submenu", "Menu".
std::string_view menu_kind_text(MenuKind kind);
std::optional<MenuKind> menu_kind_from_text(std::string_view text);

// What a predefined item does on this desktop.
enum class PredefinedAction {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  CloseWindow,
  Quit,
  About,
  // Exist on other desktops only: shown nowhere here.
  HideOthers,
  ShowAll,
  Services,
  BringAllToFront,
};

// Names as the page sends them ("Separator", "SelectAll", "CloseWindow", ...).
std::optional<PredefinedAction> predefined_action_from_text(std::string_view text);
// The label an item of this action shows when the page gives none ("" for a separator).
std::string_view predefined_default_text(PredefinedAction action);
// Whether the action is shown on this desktop.
bool predefined_shown_here(PredefinedAction action);

// An icon as straight RGBA rows from the top.
struct RgbaIcon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// The About entry's details; empty fields take the program's own.
struct AboutMetadata {
  std::string name, version, short_version, copyright, comments, license, website, website_label;
  std::vector<std::string> authors;
};

class MenuItem;

// What changed about an item.
enum class MenuChange { Text, Enabled, Checked, Accelerator, Icon, Children };

// Learns of every change of the items of one application.
class MenuHub {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void menu_changed(MenuItem& item, MenuChange change) = 0;
  };
  void add(Listener* l);
  void remove(Listener* l);
  void changed(MenuItem& item, MenuChange change);

 private:
  std::vector<Listener*> listeners_;
};

class MenuItem final : public Resource, public std::enable_shared_from_this<MenuItem> {
 public:
  MenuItem(MenuKind kind, std::string id, std::shared_ptr<MenuHub> hub);

  const char* kind() const override { return "menu"; }
  void close() override { rid_ = 0; }
  // A window's menu and a tray icon's menu stay when the document that made them goes.
  bool outlives_document() const override { return true; }

  MenuKind item_kind() const { return kind_; }
  const std::string& id() const { return id_; }
  bool is_container() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }

  // The id under which the making web view's table holds this item (0: not held).
  Rid rid() const { return rid_; }
  void set_rid(Rid rid) { rid_ = rid; }

  const std::string& text() const { return text_; }
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }
  void set_accelerator(std::optional<Accelerator> accelerator);
  const std::optional<RgbaIcon>& icon() const { return icon_; }
  void set_icon(std::optional<RgbaIcon> icon);

  std::optional<PredefinedAction> predefined() const { return predefined_; }
  void set_predefined(PredefinedAction action) { predefined_ = action; }
  const AboutMetadata& about() const { return about_; }
  void set_about(AboutMetadata about) { about_ = std::move(about); }

  // Where clicks go: the page channel handed in when the item was made.
  void set_handler(ipc::PageChannel handler) { handler_ = std::move(handler); }
  // A user chose the item: its id goes to the page.
  void activated() const;

  // Containers only.
  const std::vector<std::shared_ptr<MenuItem>>& children() const { return children_; }
  // Inserts `items` at `position` (the end when none). Fails, changing nothing, when the
  // position lies past the end, an item is a top-level menu, or an item would end up
  // inside itself.
  Status insert(std::vector<std::shared_ptr<MenuItem>> items, std::optional<std::size_t> position);
  // Removes the first occurrence of `item`; false when it is not a direct child.
  bool remove(const MenuItem& item);
  // Removes and returns the child at `position`; null when out of range.
  std::shared_ptr<MenuItem> remove_at(std::size_t position);
  // The item with `id`: this container's own children first, then their submenus, depth
  // first. Null when there is none.
  std::shared_ptr<MenuItem> find(std::string_view id) const;
  // Whether `item` is this container or lies anywhere below it.
  bool contains(const MenuItem& item) const;

 private:
  MenuKind kind_;
  std::string id_;
  std::shared_ptr<MenuHub> hub_;
  Rid rid_ = 0;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<Accelerator> accelerator_;
  std::optional<RgbaIcon> icon_;
  std::optional<PredefinedAction> predefined_;
  AboutMetadata about_;
  ipc::PageChannel handler_;
  std::vector<std::shared_ptr<MenuItem>> children_;
};

}  // namespace wendro::app
