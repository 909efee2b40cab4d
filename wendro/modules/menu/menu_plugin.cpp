/*
 * Answers the menu commands of web views. handle recognises the command, fetches the calling web
 * view's resource table and either passes the call to a method of its own or looks up the
 * addressed item and works on it. Pages name items by rid: lookup turns a rid into an item, and
 * hold gives a rid to an item that goes back to the page. Setters change the model, whose hub
 * reports the change, so they touch no widget themselves. The menu and accelerator group of a
 * window are kept in window_menus_ under the window's label.
 */
#include "wendro/modules/menu/menu_plugin.h"

#include <algorithm>

#include "wendro/host/window_layer.h"
#include "wendro/ipc/arguments.h"
#include "wendro/modules/menu/menu_icon.h"
#include "wendro/modules/menu/predefined_actions.h"

namespace wendro::app {

namespace {

using nlohmann::json;

// An item as the page names it in arguments: [rid, kind].
struct ItemRef {
  Rid rid = 0;
  MenuKind kind = MenuKind::MenuItem;
};

}  // namespace
}  // namespace wendro::app

namespace wendro::ipc {
// Specializes the argument reader for ItemRef. It belongs to the namespace of the template and has
// to come before the first use, which is why wendro::app is closed here and opened again below.
template <>
struct ArgReader<app::ItemRef> {
  static Result<app::ItemRef, ArgError> read(const nlohmann::json& v, const CommandCall& call) {
    // The size is checked before v[0] and v[1] are read, since indexing a const JSON array past
    // its end is undefined. [7, "Check"] becomes rid 7 with MenuKind::Check.
    if (!v.is_array() || v.size() != 2) return ArgError{invalid_type_text(v, "a tuple of size 2")};
    auto rid = ArgReader<app::Rid>::read(v[0], call);
    if (!rid) return rid.error_value();
    if (!v[1].is_string()) return ArgError{invalid_type_text(v[1], "a string")};
    auto kind = app::menu_kind_from_text(v[1].get<std::string>());
    if (!kind) {
      return ArgError{"unknown variant `" + v[1].get<std::string>() +
                      "`, expected one of `MenuItem`, `Predefined`, `Check`, `Icon`, `Submenu`, "
                      "`Menu`"};
    }
    return app::ItemRef{*rid, *kind};
  }
};
}  // namespace wendro::ipc

namespace wendro::app {

namespace {

constexpr const char* kKindsText = "`MenuItem`, `Predefined`, `Check`, `Icon`, `Submenu`, `Menu`";

std::string bad_arg(const ipc::CommandCall& call, std::string_view key, std::string_view inner) {
  return ipc::detail::invalid_args_text(key, call.command, inner);
}

// The item under `rid`, which must be of `kind` when the page names one.
Result<std::shared_ptr<MenuItem>> lookup(ResourceTable& table, Rid rid,
                                         std::optional<MenuKind> kind) {
  // A wrong kind gets the same answer as an unknown rid: if rid 7 is a Check and the page calls it
  // a Submenu, the call fails with the invalid-rid text.
  auto item = table.get<MenuItem>(rid);
  if (!item || (kind && item->item_kind() != *kind)) return make_error(invalid_rid_text(rid));
  return item;
}

// The id under which the calling web view holds `item`, added when it holds it no more.
Rid hold(ResourceTable& table, const std::shared_ptr<MenuItem>& item) {
  // An item remembers a single rid, which may come from another web view's table or from an entry
  // since removed. The number alone proves nothing: if this table keeps an image under 5, an item
  // that remembers 5 is not held here and gets a new entry. Hence the comparison with what the
  // table really has.
  if (item->rid() && table.find(item->rid()) == item) return item->rid();
  const Rid rid = table.add(item);
  item->set_rid(rid);
  return rid;
}

// Gives [rid, id, kind]. Building the tuple may add the item to the calling web view's table, so
// this is not a pure read.
json item_tuple(ResourceTable& table, const std::shared_ptr<MenuItem>& item) {
  return json::array({hold(table, item), item->id(), menu_kind_text(item->item_kind())});
}

// The call's own item: {rid, kind}.
Result<std::shared_ptr<MenuItem>> own_item(const ipc::CommandCall& call, ResourceTable& table) {
  auto rid = ipc::required_arg<Rid>(call, "rid");
  if (!rid) return make_error(rid.error());
  // The result wraps an optional: `!kind_text` is a failed read, `*kind_text` tells whether the
  // page gave a kind, and `**kind_text` is the text. The same pattern recurs through this code.
  auto kind_text = ipc::optional_arg<std::string>(call, "kind");
  if (!kind_text) return make_error(kind_text.error());
  std::optional<MenuKind> kind;
  if (*kind_text) {
    // A kind that does not exist is an argument error; one that exists but differs from the item's
    // is left to lookup. Without a kind, an item of whichever kind is accepted.
    kind = menu_kind_from_text(**kind_text);
    if (!kind) {
      return make_error(bad_arg(
          call, "kind", "unknown variant `" + **kind_text + "`, expected one of " + kKindsText));
    }
  }
  return lookup(table, *rid, kind);
}

// Resolves all references or fails at the first bad one. Order and duplicates are kept, so the
// result can go straight to MenuItem::insert.
Result<std::vector<std::shared_ptr<MenuItem>>> items_of(const ipc::CommandCall& call,
                                                        ResourceTable& table,
                                                        const std::vector<ItemRef>& refs) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const auto& ref : refs) {
    auto item = lookup(table, ref.rid, ref.kind);
    if (!item) return make_error(item.error());
    items.push_back(*item);
  }
  return items;
}

bool has_text(MenuKind k) {
  return k != MenuKind::Menu;
}
// A predefined item has a label that can be changed, but the enabled commands are refused for it.
bool has_state(MenuKind k) {
  return k != MenuKind::Menu && k != MenuKind::Predefined;
}
bool has_accelerator(MenuKind k) {
  return k == MenuKind::MenuItem || k == MenuKind::Check || k == MenuKind::Icon;
}
// Submenus take an icon as well as Icon items; plain and Check items do not.
bool has_icon(MenuKind k) {
  return k == MenuKind::Icon || k == MenuKind::Submenu;
}

std::string not_for(const ipc::CommandCall& call, const MenuItem& item) {
  return "`" + call.command + "` does not apply to a " +
         std::string(menu_kind_text(item.item_kind()));
}

// Reads one member of the `options` object.
class Options {
 public:
  // Keeps a reference and a pointer without owning them, so the call and the options value have to
  // outlive this object.
  Options(const ipc::CommandCall& call, const json* options) : call_(call), options_(options) {}
  // Returns null for missing options, a missing member and a JSON null alike, so {"text": null}
  // means the same as leaving "text" out.
  const json* find(const char* key) const {
    if (!options_ || !options_->is_object()) return nullptr;
    auto it = options_->find(key);
    return it == options_->end() || it->is_null() ? nullptr : &*it;
  }
  // Three outcomes: an error for a wrong type, an empty optional when the member is not given, and
  // otherwise the text.
  Result<std::optional<std::string>> text(const char* key) const {
    const json* v = find(key);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return fail(key, ipc::invalid_type_text(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
  }
  Result<std::optional<bool>> flag(const char* key) const {
    const json* v = find(key);
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return fail(key, ipc::invalid_type_text(*v, "a boolean"));
    return std::optional<bool>(v->get<bool>());
  }
  // Reports the error under the argument "options" and puts the member's name into the inner text,
  // so the page can tell which member was wrong.
  Error fail(const char* key, const std::string& inner) const {
    return make_error(bad_arg(call_, "options", std::string("`") + key + "`: " + inner));
  }

 private:
  const ipc::CommandCall& call_;
  const json* options_;
};

// Lenient about members: one of the wrong type is skipped and its field stays empty. Null details
// give an empty record, while other values that are not objects fail.
Result<AboutMetadata> read_about(const json& v) {
  AboutMetadata about;
  if (v.is_null()) return about;
  if (!v.is_object()) return make_error("the About item's details are an object");
  auto text = [&](const char* key, std::string& out) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) out = it->get<std::string>();
  };
  text("name", about.name);
  text("version", about.version);
  text("shortVersion", about.short_version);
  text("copyright", about.copyright);
  text("comments", about.comments);
  text("license", about.license);
  text("website", about.website);
  text("websiteLabel", about.website_label);
  // Elements that are not texts are left out, so ["A", 3] gives one author.
  if (auto it = v.find("authors"); it != v.end() && it->is_array())
    for (const auto& a : *it)
      if (a.is_string()) about.authors.push_back(a.get<std::string>());
  return about;
}

}  // namespace

// The parameter `hub` is moved into hub_, and widgets_ is then built from the member; hub_
// therefore has to be declared before widgets_ in the class. The callback captures `app` by
// reference, so the application has to outlive the widgets.
MenuPlugin::MenuPlugin(WindowLayer& windows, AppHandle& app, std::shared_ptr<MenuHub> hub)
    : windows_(windows),
      app_(app),
      hub_(std::move(hub)),
      widgets_(hub_, [&app](const MenuItem& item, const MenuViewContext& where) {
        run_predefined(item, where, app);
      }) {}

MenuPlugin::~MenuPlugin() = default;

std::string MenuPlugin::next_id() {
  return "wendro-menu-" + std::to_string(++next_id_);
}

// False means the command is not one of this plugin's and the call has not been answered. True
// means it was resolved or rejected here.
bool MenuPlugin::handle(ipc::CommandCall& call, AppHandle& handle) {
  // A new command needs its name in this list as well as a branch below; without the name it is
  // turned away before the branches are reached.
  static const std::string_view kCommands[] = {"new",
                                               "append",
                                               "prepend",
                                               "insert",
                                               "remove",
                                               "remove_at",
                                               "items",
                                               "get",
                                               "popup",
                                               "create_default",
                                               "set_as_app_menu",
                                               "set_as_window_menu",
                                               "set_as_windows_menu_for_nsapp",
                                               "set_as_help_menu_for_nsapp",
                                               "text",
                                               "set_text",
                                               "is_enabled",
                                               "set_enabled",
                                               "is_checked",
                                               "set_checked",
                                               "set_accelerator",
                                               "set_icon"};
  if (std::find(std::begin(kCommands), std::end(kCommands), call.command) == std::end(kCommands))
    return false;
  auto table_ptr = handle.resources(call.webview_label);
  if (!table_ptr) {
    call.resolver.reject("webview not found");
    return true;
  }
  ResourceTable& table = *table_ptr;
  const auto& c = call.command;
  const auto& resolver = call.resolver;

  // These four come before the common lookup: the first two have no item yet, and the other two
  // read their arguments themselves. The comma operator runs the void method and then returns
  // true.
  if (c == "new") return make(call, table), true;
  if (c == "create_default") return create_default(call, table), true;
  if (c == "set_as_window_menu") return set_as_window_menu(call, table), true;
  if (c == "popup") return popup(call, table), true;

  // From here on each command works on the item named by the call's own "rid", so a bad rid is
  // rejected before the other arguments are looked at.
  auto item_r = own_item(call, table);
  if (!item_r) return resolver.reject(item_r.error()), true;
  // This shared pointer keeps the item alive for the whole command, even if a listener lets go of
  // it during a change; `it` refers to the same object.
  std::shared_ptr<MenuItem> item = *item_r;
  MenuItem& it = *item;

  if (c == "set_as_app_menu" || c == "set_as_windows_menu_for_nsapp" ||
      c == "set_as_help_menu_for_nsapp") {
    resolver.reject("`" + c +
                    "` is only available on macOS; on this system use `set_as_window_menu`");
    return true;
  }

  if (c == "append" || c == "prepend" || c == "insert") {
    auto refs = ipc::required_arg<std::vector<ItemRef>>(call, "items");
    if (!refs) return resolver.reject(refs.error()), true;
    // Left empty for "append", which makes insert use the end. Inserting [A, B] at 1 into [X, Y]
    // gives X, A, B, Y.
    std::optional<std::size_t> position;
    if (c == "prepend") position = 0;
    if (c == "insert") {
      auto p = ipc::required_arg<std::size_t>(call, "position");
      if (!p) return resolver.reject(p.error()), true;
      position = *p;
    }
    // References are resolved before the menu changes, and insert checks the whole list itself, so
    // a rejected call leaves the menu as it was.
    auto items = items_of(call, table, *refs);
    if (!items) return resolver.reject(items.error()), true;
    if (!it.is_container()) return resolver.reject(not_for(call, it)), true;
    auto done = it.insert(std::move(items).value(), position);
    if (!done) return resolver.reject(done.error()), true;
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "remove") {
    auto ref = ipc::required_arg<ItemRef>(call, "item");
    if (!ref) return resolver.reject(ref.error()), true;
    auto child = lookup(table, ref->rid, ref->kind);
    if (!child) return resolver.reject(child.error()), true;
    if (!it.is_container()) return resolver.reject(not_for(call, it)), true;
    // Takes the item out of this menu but not out of the resource table, so its rid still works
    // and the page can insert it elsewhere.
    if (!it.remove(**child)) return resolver.reject("the item is not in this menu"), true;
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "remove_at") {
    auto p = ipc::required_arg<std::size_t>(call, "position");
    if (!p) return resolver.reject(p.error()), true;
    if (!it.is_container()) return resolver.reject(not_for(call, it)), true;
    // A position past the end answers null instead of failing, unlike "insert". The returned
    // pointer keeps the removed item alive until it has its tuple.
    auto removed = it.remove_at(*p);
    resolver.resolve(removed ? item_tuple(table, removed) : json(nullptr));
    return true;
  }
  if (c == "items") {
    if (!it.is_container()) return resolver.reject(not_for(call, it)), true;
    json list = json::array();
    // Children that this web view does not hold yet get a rid here, so listing a menu can enlarge
    // the table.
    for (const auto& child : it.children()) list.push_back(item_tuple(table, child));
    resolver.resolve(std::move(list));
    return true;
  }
  if (c == "get") {
    auto id = ipc::required_arg<std::string>(call, "id");
    if (!id) return resolver.reject(id.error()), true;
    if (!it.is_container()) return resolver.reject(not_for(call, it)), true;
    // Searches submenus too, so the answer need not be a direct child; null means there is no such
    // id.
    auto found = it.find(*id);
    resolver.resolve(found ? item_tuple(table, found) : json(nullptr));
    return true;
  }
  if (c == "text" || c == "set_text") {
    // One check serves both reading and writing; a top-level Menu has no label and is refused for
    // both.
    if (!has_text(it.item_kind())) return resolver.reject(not_for(call, it)), true;
    if (c == "text") return resolver.resolve(it.text()), true;
    auto text = ipc::required_arg<std::string>(call, "text");
    if (!text) return resolver.reject(text.error()), true;
    it.set_text(std::move(text).value());
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "is_enabled" || c == "set_enabled") {
    if (!has_state(it.item_kind())) return resolver.reject(not_for(call, it)), true;
    if (c == "is_enabled") return resolver.resolve(it.enabled()), true;
    auto enabled = ipc::required_arg<bool>(call, "enabled");
    if (!enabled) return resolver.reject(enabled.error()), true;
    it.set_enabled(*enabled);
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "is_checked" || c == "set_checked") {
    // Other kinds are refused even for reading, though each item carries a checked flag.
    if (it.item_kind() != MenuKind::Check) return resolver.reject(not_for(call, it)), true;
    if (c == "is_checked") return resolver.resolve(it.checked()), true;
    auto checked = ipc::required_arg<bool>(call, "checked");
    if (!checked) return resolver.reject(checked.error()), true;
    it.set_checked(*checked);
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "set_accelerator") {
    if (!has_accelerator(it.item_kind())) return resolver.reject(not_for(call, it)), true;
    auto text = ipc::optional_arg<std::string>(call, "accelerator");
    if (!text) return resolver.reject(text.error()), true;
    // Stays empty when no accelerator is given, and setting an empty one removes the shortcut.
    std::optional<Accelerator> acc;
    if (*text) {
      auto parsed = parse_accelerator(**text);
      // A shortcut that cannot be read is rejected before the item changes, so the old one stays
      // in force.
      if (!parsed) return resolver.reject(parsed.error()), true;
      acc = *parsed;
    }
    it.set_accelerator(std::move(acc));
    resolver.resolve(nullptr);
    return true;
  }
  if (c == "set_icon") {
    if (!has_icon(it.item_kind())) return resolver.reject(not_for(call, it)), true;
    auto value = ipc::optional_arg<json>(call, "icon");
    if (!value) return resolver.reject(value.error()), true;
    // As with the accelerator, no value means the icon is taken away. A failed read leaves the old
    // icon in place.
    std::optional<RgbaIcon> icon;
    if (*value) {
      auto read = read_icon(**value, table, page_file_reader(app_, call));
      if (!read) return resolver.reject(read.error()), true;
      icon = std::move(read).value();
    }
    it.set_icon(std::move(icon));
    resolver.resolve(nullptr);
    return true;
  }
  // Would be reached by a name listed in kCommands that has no branch above.
  return false;
}

// Builds an item from "kind", "options" and "handler". The item enters the resource table as the
// last step before the answer, so a rejection on the way leaves no half-made record under a rid;
// the shared pointer simply frees it.
void MenuPlugin::make(ipc::CommandCall& call, ResourceTable& table) {
  const auto& resolver = call.resolver;
  auto kind_text = ipc::required_arg<std::string>(call, "kind");
  if (!kind_text) return resolver.reject(kind_text.error());
  auto kind = menu_kind_from_text(*kind_text);
  if (!kind) {
    return resolver.reject(bad_arg(
        call, "kind", "unknown variant `" + *kind_text + "`, expected one of " + kKindsText));
  }
  auto options_arg = ipc::optional_arg<json>(call, "options");
  if (!options_arg) return resolver.reject(options_arg.error());
  if (*options_arg && !(*options_arg)->is_object())
    return resolver.reject(
        bad_arg(call, "options", ipc::invalid_type_text(**options_arg, "a map")));
  // Points into options_arg, which therefore has to stay in scope as long as `options` is used.
  const json* options_json = *options_arg ? &**options_arg : nullptr;
  Options options(call, options_json);
  auto handler = ipc::optional_arg<ipc::PageChannel>(call, "handler");
  if (!handler) return resolver.reject(handler.error());

  auto id = options.text("id");
  if (!id) return resolver.reject(id.error());
  auto text = options.text("text");
  if (!text) return resolver.reject(text.error());
  auto enabled = options.flag("enabled");
  if (!enabled) return resolver.reject(enabled.error());
  auto checked = options.flag("checked");
  if (!checked) return resolver.reject(checked.error());
  auto accel_text = options.text("accelerator");
  if (!accel_text) return resolver.reject(accel_text.error());

  // next_id() is evaluated even when the page gives an id, so the counter moves on and generated
  // ids can have gaps.
  auto item = std::make_shared<MenuItem>(*kind, id->value_or(next_id()), hub_);
  if (*text) item->set_text(**text);
  if (*enabled) item->set_enabled(**enabled);
  if (*checked) item->set_checked(**checked);
  if (*accel_text) {
    auto acc = parse_accelerator(**accel_text);
    if (!acc) return resolver.reject(acc.error());
    item->set_accelerator(*acc);
  }
  if (const json* icon = options.find("icon")) {
    auto read = read_icon(*icon, table, page_file_reader(app_, call));
    if (!read) return resolver.reject(read.error());
    item->set_icon(std::move(read).value());
  }
  if (*kind == MenuKind::Predefined) {
    const json* which = options.find("item");
    if (!which)
      return resolver.reject(options.fail("item", "missing: the predefined item to make").text);
    std::string name;
    const json* details = nullptr;
    // The predefined item comes as a text, such as "Copy", or as an object with one member, such
    // as {"About": {"name": "X"}}. In the second form the key is the action and its value holds
    // the details.
    if (which->is_string()) {
      name = which->get<std::string>();
    } else if (which->is_object() && which->size() == 1) {
      name = which->begin().key();
      details = &which->begin().value();
    } else {
      return resolver.reject(
          options.fail("item", ipc::invalid_type_text(*which, "a predefined item")).text);
    }
    auto action = predefined_action_from_text(name);
    if (!action)
      return resolver.reject(options.fail("item", "unknown predefined item `" + name + "`").text);
    item->set_predefined(*action);
    // The default label applies when no text was given; an explicit empty text counts as given and
    // is kept.
    if (!*text) item->set_text(std::string(predefined_default_text(*action)));
    // Details sent along with another action are ignored.
    if (*action == PredefinedAction::About && details) {
      auto about = read_about(*details);
      if (!about) return resolver.reject(options.fail("item", about.error()).text);
      item->set_about(std::move(about).value());
    }
  }
  if (const json* items = options.find("items")) {
    if (!item->is_container())
      return resolver.reject(options.fail("items", "only menus and submenus hold items").text);
    // "items" is a member of the options and not an argument of the call, so the reader is called
    // directly on its value.
    auto refs = ipc::ArgReader<std::vector<ItemRef>>::read(*items, call);
    if (!refs) return resolver.reject(options.fail("items", refs.error()).text);
    auto children = items_of(call, table, *refs);
    if (!children) return resolver.reject(children.error());
    // The new item has no parent yet, so no cycle can arise here, but insert still refuses a Menu
    // among the children.
    auto done = item->insert(std::move(children).value(), std::nullopt);
    if (!done) return resolver.reject(done.error());
  }
  if (*handler) item->set_handler(std::move(**handler));
  const Rid rid = hold(table, item);
  resolver.resolve(json::array({rid, item->id()}));
}

// Builds the standard menu bar as a tree of new items, each of them entered in the caller's table
// by make_item, so the page can address separators and submenus too.
void MenuPlugin::create_default(ipc::CommandCall& call, ResourceTable& table) {
  auto make_item = [&](MenuKind kind, std::string text) {
    auto item = std::make_shared<MenuItem>(kind, next_id(), hub_);
    item->set_text(std::move(text));
    hold(table, item);
    return item;
  };
  auto predefined = [&](PredefinedAction action) {
    // Each call makes a separate item: "Close Window" under File and under Window have different
    // ids and can be changed independently.
    auto item = make_item(MenuKind::Predefined, std::string(predefined_default_text(action)));
    item->set_predefined(action);
    return item;
  };
  auto submenu = [&](std::string text, std::vector<std::shared_ptr<MenuItem>> items) {
    // The children are arguments and so exist before their submenu. With the counter at 0, the
    // menu itself gets wendro-menu-1, Close Window 2, Quit 3 and File 4. The insert result can be
    // dropped because the children are new, not null and not of kind Menu.
    auto sub = make_item(MenuKind::Submenu, std::move(text));
    (void)sub->insert(std::move(items), std::nullopt);
    return sub;
  };
  using P = PredefinedAction;
  auto menu = make_item(MenuKind::Menu, "");
  (void)menu->insert(
      {submenu("&File", {predefined(P::CloseWindow), predefined(P::Quit)}),
       submenu("&Edit", {predefined(P::Undo), predefined(P::Redo), predefined(P::Separator),
                         predefined(P::Cut), predefined(P::Copy), predefined(P::Paste),
                         predefined(P::Separator), predefined(P::SelectAll)}),
       submenu("&View", {predefined(P::Fullscreen)}),
       submenu("&Window", {predefined(P::Minimize), predefined(P::Maximize),
                           predefined(P::Separator), predefined(P::CloseWindow)}),
       submenu("&Help", {predefined(P::About)})},
      std::nullopt);
  // The rid was set when make_item held the menu.
  call.resolver.resolve(json::array({menu->rid(), menu->id()}));
}

void MenuPlugin::set_as_window_menu(ipc::CommandCall& call, ResourceTable& table) {
  const auto& resolver = call.resolver;
  auto rid = ipc::required_arg<Rid>(call, "rid");
  if (!rid) return resolver.reject(rid.error());
  auto label = ipc::optional_arg<std::string>(call, "window");
  if (!label) return resolver.reject(label.error());
  // A Submenu is refused here with the invalid-rid text; a window takes a top-level Menu.
  auto menu = lookup(table, *rid, MenuKind::Menu);
  if (!menu) return resolver.reject(menu.error());
  // Without a "window" argument the calling window gets the menu.
  const std::string window_label = label->value_or(call.window_label);
  auto window = windows_.find_webview_window(window_label);
  if (!window) return resolver.reject("window not found");

  // The new bar and its accelerator group are complete before the old entry is touched.
  // gtk_accel_group_new returns a reference that the caller owns, so it is adopted and not counted
  // again.
  WindowMenu next;
  next.menu = *menu;
  next.accel = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  GtkWidget* bar = widgets_.menu_bar(*menu, {window->window, window->webview, next.accel.get()});
  // Holds the old entry until the method returns: its group is still needed for the removal below
  // and its menu for the answer.
  WindowMenu previous;
  if (auto it = window_menus_.find(window_label); it != window_menus_.end()) {
    previous = std::move(it->second);
    window_menus_.erase(it);
  }
  // The group of a window that was destroyed and made again is not in the new one.
  if (previous.accel) {
    // The list belongs to GTK and must not be freed. Without the removal, the old menu's shortcuts
    // would stay attached to the window beside the new ones.
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(window->window));
    if (g_slist_find(groups, previous.accel.get()))
      gtk_window_remove_accel_group(window->window, previous.accel.get());
  }
  gtk_window_add_accel_group(window->window, next.accel.get());
  windows_.set_menu_bar(window_label, bar);
  window_menus_[window_label] = std::move(next);
  // The page gets the replaced menu back as [rid, id], or null if the window had none. hold is
  // needed because another web view may have set that menu, in which case this table does not know
  // it.
  resolver.resolve(previous.menu ? json::array({hold(table, previous.menu), previous.menu->id()})
                                 : json(nullptr));
}

// Opens a Menu or Submenu as a context menu at "at" or, without it, at the pointer. The command is
// answered once the menu has been asked to open; what the user picks reaches the page through the
// item's own handler.
void MenuPlugin::popup(ipc::CommandCall& call, ResourceTable& table) {
  const auto& resolver = call.resolver;
  auto item = own_item(call, table);
  if (!item) return resolver.reject(item.error());
  if (!(*item)->is_container()) return resolver.reject(not_for(call, **item));
  auto label = ipc::optional_arg<std::string>(call, "window");
  if (!label) return resolver.reject(label.error());
  auto at = ipc::optional_arg<json>(call, "at");
  if (!at) return resolver.reject(at.error());
  auto window = windows_.find_webview_window(label->value_or(call.window_label));
  if (!window) return resolver.reject("window not found");
  GtkWidget* toplevel = GTK_WIDGET(window->window);
  // GTK gives no GdkWindow until the widget is realized, and a realized window may still be
  // hidden, so both are tested.
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !gtk_widget_get_visible(toplevel)) return resolver.reject("the window is not shown");

  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // The anchor is one pixel in size and relative to the window. It stays at the top left corner
  // when there is neither a position nor a pointer.
  GdkRectangle rect{0, 0, 1, 1};
  if (*at) {
    // The members are tested for presence first because reading a missing key of a const JSON
    // object is undefined.
    const json& p = **at;
    if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() ||
        !p["y"].is_number()) {
      return resolver.reject(
          bad_arg(call, "at", ipc::invalid_type_text(p, "a position {type, x, y}")));
    }
    double x = p["x"].get<double>(), y = p["y"].get<double>();
    // GTK counts in logical pixels, so a physical x of 300 at scale factor 2 becomes 150. A
    // position without a type is taken as logical.
    if (p.value("type", std::string("Logical")) == "Physical") {
      const int scale = gtk_widget_get_scale_factor(toplevel);
      x /= scale;
      y /= scale;
    }
    // The cast drops the fraction, so 150.7 becomes 150.
    rect.x = static_cast<int>(x);
    rect.y = static_cast<int>(y);
  } else if (pointer) {
    gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
  }

  // The context carries no accelerator group, in contrast to a menu bar, which is given its
  // window's group.
  GtkWidget* menu = widgets_.popup_menu(*item, {window->window, window->webview, nullptr});
  gtk_menu_attach_to_widget(GTK_MENU(menu), toplevel, nullptr);
  // Gone once closed; an item's activation has run by then.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // The menu is still emitting its signal here, so its destruction waits for
                     // the main loop to be idle. The extra reference keeps the pointer valid until
                     // then, even if the menu is destroyed earlier by other means.
                     g_idle_add(
                         +[](gpointer m) {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           // Gives back the reference taken when the idle call was queued;
                           // returning G_SOURCE_REMOVE makes that call run once.
                           g_object_unref(m);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell));
                   }),
                   nullptr);
  // A pop-up wants the event that asked for it; a command has none, so one is made.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own; without
  // it the window would lose one it still needs.
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 3;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  // GTK takes the device for the menu's input grab from this event.
  if (pointer) gdk_event_set_device(trigger, pointer);
  // Both gravities are north-west, so the menu's top left corner is placed on the top left corner
  // of the anchor.
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
  resolver.resolve(nullptr);
}

}  // namespace wendro::app
