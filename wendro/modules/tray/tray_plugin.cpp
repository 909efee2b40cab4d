/*
 * Answers the page's tray commands. handle() picks out the commands it knows, finds the icon by
 * rid or by id and applies the change, while make() builds a new icon and answers only when its
 * start has finished. An icon that has started is held by the web view's resource table; by_id_
 * adds a weak reference to look it up by name, and starting_ reserves the ids of icons still on
 * their way. Arguments are checked before an icon is changed or started, and a bad one rejects the
 * call.
 */
#include "wendro/modules/tray/tray_plugin.h"

#include <algorithm>

#include "wendro/host/window_layer.h"
#include "wendro/ipc/arguments.h"
#include "wendro/modules/menu/menu_icon.h"
#include "wendro/modules/menu/predefined_actions.h"

namespace wendro::app {

namespace {

using nlohmann::json;

std::string bad_arg(const ipc::CommandCall& call, std::string_view key, std::string_view inner) {
  return ipc::detail::invalid_args_text(key, call.command, inner);
}

// A menu named as [rid, kind]: a Menu or a Submenu of the calling web view.
Result<std::shared_ptr<MenuItem>> read_menu(const ipc::CommandCall& call, std::string_view key,
                                            const json& v, ResourceTable& table) {
  // Checks the shape first, so that the element reads below can't meet a wrong type.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() || !v[1].is_string())
    return make_error(bad_arg(call, key, ipc::invalid_type_text(v, "a menu as [rid, kind]")));
  const Rid rid = static_cast<Rid>(v[0].get<std::uint64_t>());
  // A number beyond 32 bits is refused before the lookup, so it can't be cut down to the rid of
  // some other resource.
  if (v[0].get<std::uint64_t>() > UINT32_MAX) return make_error(invalid_rid_text(rid));
  auto menu = table.get<MenuItem>(rid);
  auto kind = menu_kind_from_text(v[1].get<std::string>());
  // The kind sent along must match the item found, and the item must be able to hold others. An
  // unknown rid and a wrong kind give the same error text.
  if (!menu || !kind || menu->item_kind() != *kind || !menu->is_container())
    return make_error(invalid_rid_text(rid));
  return menu;
}

// Has three outcomes: an absent or null key gives an empty optional, a string gives its text, and
// any other type gives an error that names both "options" and the key inside it.
Result<std::optional<std::string>> option_text(const ipc::CommandCall& call, const json& options,
                                               const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return make_error(bad_arg(
        call, "options", std::string("`") + key + "`: " + ipc::invalid_type_text(*it, "a string")));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

// Entries may outlive their icons, so each is locked first and those already gone are skipped.
void TrayPlugin::on_exit() {
  for (auto& [id, held] : by_id_)
    if (auto icon = held.icon.lock()) icon->close();
}

// Finds an icon only for the web view that made it; for another one the id counts as unknown.
// `rid` may be null when the caller needs no number, and is left untouched when nothing is found.
std::shared_ptr<TrayIcon> TrayPlugin::by_id(const std::string& webview, const std::string& id,
                                            Rid* rid) {
  auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second.webview != webview) return nullptr;
  auto table = app_.resources(webview);
  auto icon = it->second.icon.lock();
  // Held only while the web view's table still holds it (not closed).
  if (!icon || !table || table->get<TrayIcon>(it->second.rid) != icon) return nullptr;
  if (rid) *rid = it->second.rid;
  return icon;
}

// Returns false only for a command that isn't listed, leaving the call unanswered. True means the
// call was answered or, for "new", handed to make(), which may answer later. The form `return
// resolver.reject(...), true` does both in one statement.
bool TrayPlugin::handle(ipc::CommandCall& call, AppHandle& handle) {
  static const std::string_view kCommands[] = {"new",
                                               "get_by_id",
                                               "remove_by_id",
                                               "set_icon",
                                               "set_menu",
                                               "set_tooltip",
                                               "set_title",
                                               "set_visible",
                                               "set_temp_dir_path",
                                               "set_icon_as_template",
                                               "set_show_menu_on_left_click"};
  if (std::find(std::begin(kCommands), std::end(kCommands), call.command) == std::end(kCommands))
    return false;
  const auto& resolver = call.resolver;
  auto table = handle.resources(call.webview_label);
  if (!table) return resolver.reject("webview not found"), true;
  const auto& c = call.command;

  if (c == "new") return make(call, table), true;
  if (c == "get_by_id" || c == "remove_by_id") {
    auto id = ipc::required_arg<std::string>(call, "id");
    if (!id) return resolver.reject(id.error()), true;
    Rid rid = 0;
    auto icon = by_id(call.webview_label, *id, &rid);
    if (c == "get_by_id") return resolver.resolve(icon ? json(rid) : json(nullptr)), true;
    // Removing an id that isn't found changes nothing and still resolves with null.
    if (icon) {
      table->close(rid);
      by_id_.erase(*id);
    }
    resolver.resolve(nullptr);
    return true;
  }

  // The remaining commands name their icon by rid, so this one lookup serves them all.
  auto rid = ipc::required_arg<Rid>(call, "rid");
  if (!rid) return resolver.reject(rid.error()), true;
  auto icon = table->get<TrayIcon>(*rid);
  if (!icon) return resolver.reject(invalid_rid_text(*rid)), true;

  if (c == "set_icon") {
    auto value = ipc::optional_arg<json>(call, "icon");
    if (!value) return resolver.reject(value.error()), true;
    std::optional<RgbaIcon> picture;
    // The outer value tells whether the argument could be read, the inner one whether it was
    // given. With none given, `picture` stays empty and the icon is cleared; "set_menu" treats its
    // argument the same way.
    if (*value) {
      auto read = read_icon(**value, *table, page_file_reader(app_, call));
      if (!read) return resolver.reject(read.error()), true;
      picture = std::move(read).value();
    }
    icon->set_icon(std::move(picture));
  } else if (c == "set_menu") {
    auto value = ipc::optional_arg<json>(call, "menu");
    if (!value) return resolver.reject(value.error()), true;
    std::shared_ptr<MenuItem> menu;
    if (*value) {
      auto read = read_menu(call, "menu", **value, *table);
      if (!read) return resolver.reject(read.error()), true;
      menu = *read;
    }
    icon->set_menu(std::move(menu));
  } else if (c == "set_tooltip" || c == "set_title") {
    const char* key = c == "set_tooltip" ? "tooltip" : "title";
    auto text = ipc::optional_arg<std::string>(call, key);
    if (!text) return resolver.reject(text.error()), true;
    // A missing text is stored as "", which clears the old one.
    if (c == "set_tooltip")
      icon->set_tooltip(text->value_or(""));
    else
      icon->set_title(text->value_or(""));
  } else if (c == "set_visible") {
    auto visible = ipc::required_arg<bool>(call, "visible");
    if (!visible) return resolver.reject(visible.error()), true;
    icon->set_visible(*visible);
  } else if (c == "set_temp_dir_path") {
    auto path = ipc::optional_arg<std::string>(call, "path");
    if (!path) return resolver.reject(path.error()), true;
    icon->set_temp_dir_path(*path);
  } else if (c == "set_icon_as_template") {
    // Template icons exist on another desktop only; the value is read and has no effect.
    auto flag = ipc::required_arg<bool>(call, "asTemplate");
    if (!flag) return resolver.reject(flag.error()), true;
  } else if (c == "set_show_menu_on_left_click") {
    auto flag = ipc::required_arg<bool>(call, "onLeft");
    if (!flag) return resolver.reject(flag.error()), true;
    icon->set_menu_on_left_click(*flag);
  }
  resolver.resolve(nullptr);
  return true;
}

// Reads every option before start(), so a rejected call drops an icon that never reached the bus.
void TrayPlugin::make(ipc::CommandCall& call, const std::shared_ptr<ResourceTable>& table) {
  const auto& resolver = call.resolver;
  auto options_arg = ipc::optional_arg<json>(call, "options");
  if (!options_arg) return resolver.reject(options_arg.error());
  const json options = *options_arg ? **options_arg : json::object();
  if (!options.is_object())
    return resolver.reject(bad_arg(call, "options", ipc::invalid_type_text(options, "a map")));
  auto handler = ipc::optional_arg<ipc::PageChannel>(call, "handler");
  if (!handler) return resolver.reject(handler.error());

  auto id = option_text(call, options, "id");
  if (!id) return resolver.reject(id.error());
  auto tooltip = option_text(call, options, "tooltip");
  if (!tooltip) return resolver.reject(tooltip.error());
  auto title = option_text(call, options, "title");
  if (!title) return resolver.reject(title.error());
  auto temp_dir = option_text(call, options, "tempDirPath");
  if (!temp_dir) return resolver.reject(temp_dir.error());

  // The number is only previewed here and taken at start(): with serial_ at 4 the default id is
  // "wendro-tray-5" and start() gets 5 as well. A call rejected in between uses up no number.
  const std::string tray_id = id->value_or("wendro-tray-" + std::to_string(serial_ + 1));
  // starting_ covers the time between start() and its callback, when by_id() can't find the icon
  // yet. Without it, two quick calls with one id could both go ahead.
  if (by_id(call.webview_label, tray_id, nullptr) || starting_.count(tray_id))
    return resolver.reject("a tray icon with the id `" + tray_id + "` exists already");

  const std::string webview = call.webview_label;
  // Captures the web view's label and not its window, because the menu entry may be chosen much
  // later. The window is looked up at that moment, and if it is gone the action runs with an empty
  // context.
  auto icon = std::make_shared<TrayIcon>(tray_id, hub_, [this, webview](const MenuItem& item) {
    auto window = windows_.find_webview_window(webview);
    MenuViewContext where;
    if (window) where = {window->window, window->webview, nullptr};
    run_predefined(item, where, app_);
  });
  // Nothing is connected yet, so these setters only store their values, and the host finds them at
  // its first read.
  if (*tooltip) icon->set_tooltip(**tooltip);
  if (*title) icon->set_title(**title);
  icon->set_temp_dir_path(*temp_dir);
  if (auto it = options.find("icon"); it != options.end() && !it->is_null()) {
    auto read = read_icon(*it, *table, page_file_reader(app_, call));
    if (!read) return resolver.reject(read.error());
    icon->set_icon(std::move(read).value());
  }
  if (auto it = options.find("menu"); it != options.end() && !it->is_null()) {
    auto read = read_menu(call, "options", *it, *table);
    if (!read) return resolver.reject(read.error());
    icon->set_menu(*read);
  }
  // Both spellings are accepted and the second wins: menuOnLeftClick true with showMenuOnLeftClick
  // false gives false. With neither present the icon keeps its own default, true.
  for (const char* key : {"menuOnLeftClick", "showMenuOnLeftClick"}) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) continue;
    if (!it->is_boolean())
      return resolver.reject(
          bad_arg(call, "options",
                  std::string("`") + key + "`: " + ipc::invalid_type_text(*it, "a boolean")));
    icon->set_menu_on_left_click(it->get<bool>());
  }
  if (*handler) icon->set_handler(std::move(**handler));

  // Must come before start(), which can fail and call back before it returns. Inserted afterwards,
  // the id would stay reserved for good.
  starting_.insert(tray_id);
  // The callback holds a shared pointer to the icon, which keeps it alive while it starts. After a
  // failure that reference goes with the callback, and the icon never gets a rid.
  icon->start(++serial_, [this, icon, table, tray_id, webview, resolver](std::string failure) {
    starting_.erase(tray_id);
    if (!failure.empty()) return resolver.reject(failure);
    const Rid rid = table->add(icon);
    // Replaces any stale entry left under this id by an icon closed earlier.
    by_id_[tray_id] = Held{webview, rid, icon};
    // The id is sent back with the rid because the page may have left it to be generated.
    resolver.resolve(json::array({rid, tray_id}));
  });
}

}  // namespace wendro::app
