/*
 * Keeps the tree of menu items and reports changes to it. A setter stores the new value first and
 * then calls the shared MenuHub, so a listener reads the new state from the item it is handed.
 * Containers own their children through shared pointers, and insert refuses whatever would close a
 * cycle; the recursion in find and contains relies on that to end. Two tables translate kinds and
 * predefined actions from and to the names pages use.
 */
#include "wendro/modules/menu/menu_item.h"

#include <algorithm>

namespace wendro::app {

namespace {

constexpr std::pair<MenuKind, std::string_view> kKinds[] = {
    {MenuKind::MenuItem, "MenuItem"}, {MenuKind::Predefined, "Predefined"},
    {MenuKind::Check, "Check"},       {MenuKind::Icon, "Icon"},
    {MenuKind::Submenu, "Submenu"},   {MenuKind::Menu, "Menu"},
};

// `name` is what the page sends, `text` the default label, `shown` whether this desktop offers the
// action.
struct PredefinedInfo {
  PredefinedAction action;
  std::string_view name;
  std::string_view text;
  bool shown;
};

constexpr PredefinedInfo kPredefined[] = {
    {PredefinedAction::Separator, "Separator", "", true},
    {PredefinedAction::Copy, "Copy", "Copy", true},
    {PredefinedAction::Cut, "Cut", "Cut", true},
    {PredefinedAction::Paste, "Paste", "Paste", true},
    {PredefinedAction::SelectAll, "SelectAll", "Select All", true},
    {PredefinedAction::Undo, "Undo", "Undo", true},
    {PredefinedAction::Redo, "Redo", "Redo", true},
    {PredefinedAction::Minimize, "Minimize", "Minimize", true},
    {PredefinedAction::Maximize, "Maximize", "Maximize", true},
    {PredefinedAction::Fullscreen, "Fullscreen", "Toggle Full Screen", true},
    {PredefinedAction::Hide, "Hide", "Hide", true},
    {PredefinedAction::CloseWindow, "CloseWindow", "Close Window", true},
    {PredefinedAction::Quit, "Quit", "Quit", true},
    {PredefinedAction::About, "About", "About", true},
    {PredefinedAction::HideOthers, "HideOthers", "Hide Others", false},
    {PredefinedAction::ShowAll, "ShowAll", "Show All", false},
    {PredefinedAction::Services, "Services", "Services", false},
    {PredefinedAction::BringAllToFront, "BringAllToFront", "Bring All to Front", false},
};

const PredefinedInfo& info(PredefinedAction action) {
  for (const auto& i : kPredefined)
    if (i.action == action) return i;
  // An action without a row falls back to the first one, so the separator has to stay at the top
  // of the table.
  return kPredefined[0];
}

}  // namespace

std::string_view menu_kind_text(MenuKind kind) {
  for (const auto& [k, text] : kKinds)
    if (k == kind) return text;
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_from_text(std::string_view text) {
  for (const auto& [k, t] : kKinds)
    if (t == text) return k;
  return std::nullopt;
}

// The match is exact, letter case included.
std::optional<PredefinedAction> predefined_action_from_text(std::string_view text) {
  for (const auto& i : kPredefined)
    if (i.name == text) return i.action;
  return std::nullopt;
}

std::string_view predefined_default_text(PredefinedAction action) {
  return info(action).text;
}
bool predefined_shown_here(PredefinedAction action) {
  return info(action).shown;
}

void MenuHub::add(Listener* l) {
  listeners_.push_back(l);
}
void MenuHub::remove(Listener* l) {
  // Erases every equal pointer, so a listener added twice is gone after one call.
  std::erase(listeners_, l);
}
void MenuHub::changed(MenuItem& item, MenuChange change) {
  // A listener may add or remove listeners while it is told.
  const auto listeners = listeners_;
  // The walk uses the copy, and the search in the live list skips a listener removed meanwhile,
  // whose pointer may already dangle. One added meanwhile first hears of the next change.
  for (auto* l : listeners)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
      l->menu_changed(item, change);
}

MenuItem::MenuItem(MenuKind kind, std::string id, std::shared_ptr<MenuHub> hub)
    : kind_(kind), id_(std::move(id)), hub_(std::move(hub)) {}

void MenuItem::set_text(std::string text) {
  // An equal value raises no event, so a listener that writes the same text back does not start an
  // endless round.
  if (text == text_) return;
  text_ = std::move(text);
  if (hub_) hub_->changed(*this, MenuChange::Text);
}

void MenuItem::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (hub_) hub_->changed(*this, MenuChange::Enabled);
}

void MenuItem::set_checked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  if (hub_) hub_->changed(*this, MenuChange::Checked);
}

void MenuItem::set_accelerator(std::optional<Accelerator> accelerator) {
  if (accelerator == accelerator_) return;
  accelerator_ = std::move(accelerator);
  if (hub_) hub_->changed(*this, MenuChange::Accelerator);
}

// RgbaIcon has no comparison, so each call reports a change, even for the same picture.
void MenuItem::set_icon(std::optional<RgbaIcon> icon) {
  icon_ = std::move(icon);
  if (hub_) hub_->changed(*this, MenuChange::Icon);
}

// Nothing is sent without a valid channel, and a failed send is dropped.
void MenuItem::activated() const {
  if (handler_.valid()) (void)handler_.send(nlohmann::json(id_));
}

Status MenuItem::insert(std::vector<std::shared_ptr<MenuItem>> items,
                        std::optional<std::size_t> position) {
  if (!is_container())
    return make_error("a " + std::string(menu_kind_text(kind_)) + " holds no items");
  const std::size_t at = position.value_or(children_.size());
  // A position equal to the size appends: with 3 children, 3 is accepted and 4 refused.
  if (at > children_.size()) {
    return make_error("position " + std::to_string(at) + " is out of range: the menu has " +
                      std::to_string(children_.size()) + " items");
  }
  // The whole list is checked before children_ is touched, so one bad item leaves the menu as it
  // was. An item that is already a child passes and then appears twice.
  for (const auto& item : items) {
    if (!item) return make_error("a menu item is missing");
    if (item->kind_ == MenuKind::Menu) {
      return make_error("a Menu cannot be put into another menu; use a Submenu");
    }
    // Putting "File" into its own submenu "Recent" is caught here, because "File" contains
    // "Recent".
    if (item->contains(*this)) {
      return make_error(item.get() == this ? "a menu cannot be put into itself"
                                           : "a menu cannot be put into one of its own submenus");
    }
  }
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  // One event covers the whole batch.
  if (hub_) hub_->changed(*this, MenuChange::Children);
  return {};
}

bool MenuItem::remove(const MenuItem& item) {
  // Compares addresses, not ids; a second occurrence of the same item stays.
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == &item; });
  if (it == children_.end()) return false;
  children_.erase(it);
  if (hub_) hub_->changed(*this, MenuChange::Children);
  return true;
}

std::shared_ptr<MenuItem> MenuItem::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  // This copy keeps the item alive once the container's own pointer is erased.
  auto item = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  if (hub_) hub_->changed(*this, MenuChange::Children);
  return item;
}

std::shared_ptr<MenuItem> MenuItem::find(std::string_view id) const {
  // Two passes let a direct child win over a deeper item with the same id, even when the submenu
  // comes first. The container itself is not tested.
  for (const auto& c : children_)
    if (c->id_ == id) return c;
  for (const auto& c : children_) {
    if (!c->is_container()) continue;
    if (auto found = c->find(id)) return found;
  }
  return nullptr;
}

bool MenuItem::contains(const MenuItem& item) const {
  if (&item == this) return true;
  for (const auto& c : children_)
    if (c->contains(item)) return true;
  return false;
}

}  // namespace wendro::app
