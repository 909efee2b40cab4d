/*
 * Publishes a menu tree on D-Bus through the com.canonical.dbusmenu interface, for a tray host to
 * draw. rebuild flattens the tree into entries_, where an entry's index is its id in the protocol,
 * raises revision_ and announces the new layout. Requests arrive in on_method and are answered
 * from entries_; clicks go on through event to the item or to the runner for predefined actions.
 * Ids hold only until the next rebuild, so code that may change the menu must not keep an index or
 * a reference into entries_ across that change.
 */
#include "wendro/modules/tray/dbus_menu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cstring>

#include "wendro/modules/menu/menu_widgets.h"

namespace wendro::app {

namespace {

// The argument types here bind the code below: the format strings in on_method and the values from
// on_get must agree with these signatures, so change both together.
constexpr const char* kMenuInterfaceXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

GDBusNodeInfo* menu_node_info() {
  // Parsed on the first call and kept for the rest of the process, so later calls and other menus
  // share one description.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kMenuInterfaceXml, nullptr);
  return info;
}

// Only predefined items can be hidden. rebuild and add_entries skip a hidden item completely, so
// it gets no id and the host never learns of it.
bool shown(const MenuItem& item) {
  return !(item.item_kind() == MenuKind::Predefined && item.predefined() &&
           !predefined_shown_here(*item.predefined()));
}

// The key names of an accelerator as the protocol lists them ("Control", "Shift", "n").
GVariant* shortcut(const Accelerator& acc) {
  // The protocol wants a list of key combinations, each a list of names; this builds a list with a
  // single combination. The modifiers come first, in a fixed order, and the key last:
  // Ctrl+Shift+F5 gives [["Control", "Shift", "F5"]].
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (acc.modifiers & GDK_CONTROL_MASK) g_variant_builder_add(&keys, "s", "Control");
  if (acc.modifiers & GDK_MOD1_MASK) g_variant_builder_add(&keys, "s", "Alt");
  if (acc.modifiers & GDK_SHIFT_MASK) g_variant_builder_add(&keys, "s", "Shift");
  if (acc.modifiers & GDK_SUPER_MASK) g_variant_builder_add(&keys, "s", "Super");
  const char* name = gdk_keyval_name(acc.keyval);
  // A D-Bus string cannot be null, so a key without a name is sent as an empty string.
  g_variant_builder_add(&keys, "s", name ? name : "");
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

// Encodes the icon as PNG, the form the protocol's icon-data takes. The pixels are four bytes each
// with no padding between rows, so an icon 16 wide has rows of 64 bytes. Returns null when
// encoding fails, and the entry then simply has no icon.
GVariant* png_bytes(const RgbaIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  // The pixbuf holds its own reference to the bytes, so this one can go already.
  g_bytes_unref(bytes);
  gchar* buffer = nullptr;
  gsize size = 0;
  GVariant* out = nullptr;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    // The variant copies the data, which is why the buffer can be freed right after.
    out = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, buffer, size, 1);
    g_free(buffer);
  }
  g_object_unref(pixbuf);
  return out;
}

}  // namespace

// The rebuild gives entry 0 its place even before a root is set, so the host can ask for the
// layout of an empty menu.
DbusMenu::DbusMenu(std::shared_ptr<MenuHub> hub, PredefinedRunner predefined)
    : hub_(std::move(hub)), predefined_(std::move(predefined)) {
  hub_->add(this);
  rebuild();
}

// The D-Bus registration and the hub both hold a plain pointer to this object, so both must let go
// of it before it is gone.
DbusMenu::~DbusMenu() {
  unexport();
  hub_->remove(this);
}

bool DbusMenu::export_on(GDBusConnection* connection, const char* path, GError** error) {
  // There is no setter because each property of the interface is read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
  registration_ = g_dbus_connection_register_object(
      connection, path, menu_node_info()->interfaces[0], &vtable, this, nullptr, error);
  // Zero means failure, with `error` filled in by GDBus. The connection is not stored then, and
  // rebuild sends no signal on it.
  if (!registration_) return false;
  connection_ = connection;
  path_ = path;
  return true;
}

void DbusMenu::unexport() {
  if (registration_ && connection_) g_dbus_connection_unregister_object(connection_, registration_);
  registration_ = 0;
  connection_ = nullptr;
}

void DbusMenu::set_root(std::shared_ptr<MenuItem> root) {
  root_ = std::move(root);
  rebuild();
}

// The hub also reports items of other menus; only a change inside this tree costs a rebuild.
void DbusMenu::menu_changed(MenuItem& item, MenuChange) {
  if (!root_ || !root_->contains(item)) return;
  rebuild();
}

// Numbers the entries afresh in depth-first order, with entry 0 standing for the root and holding
// no item. For the items A, a submenu S containing X, and B, the ids are A 1, S 2, X 3 and B 4,
// and the root's children are 1, 2 and 4.
void DbusMenu::rebuild() {
  entries_.clear();
  entries_.push_back(Entry{});
  if (root_) {
    for (const auto& child : root_->children()) {
      if (!shown(*child)) continue;
      const int id = add_entries(child);
      entries_[0].children.push_back(id);
    }
  }
  // The revision rises even while the menu is not exported, so a host that fetches the layout
  // later still sees a number that fits it. Parent 0 in the signal tells the host to fetch the
  // whole tree again.
  ++revision_;
  if (connection_) {
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
  }
}

int DbusMenu::add_entries(const std::shared_ptr<MenuItem>& item) {
  const int id = static_cast<int>(entries_.size());
  // The entry goes in before its children, so its id is the size of the list at this moment and
  // lower than the ids of everything beneath it.
  entries_.push_back(Entry{item, {}});
  if (item->item_kind() == MenuKind::Submenu) {
    for (const auto& child : item->children()) {
      if (!shown(*child)) continue;
      // Kept in a variable before entries_ is indexed: the recursive call appends to entries_ and
      // may move its storage, which would leave a reference taken earlier dangling.
      const int child_id = add_entries(child);
      entries_[id].children.push_back(child_id);
    }
  }
  return id;
}

// Null means that the entry does not have the property: properties leaves it out and GetProperty
// answers with an error. `id` is not checked here, so callers must pass a valid one.
GVariant* DbusMenu::property(int id, const char* name) const {
  const Entry& e = entries_[id];
  if (!e.item) {
    return std::strcmp(name, "children-display") == 0 ? g_variant_new_string("submenu") : nullptr;
  }
  const MenuItem& item = *e.item;
  const bool separator =
      item.item_kind() == MenuKind::Predefined && item.predefined() == PredefinedAction::Separator;
  if (std::strcmp(name, "type") == 0)
    return separator ? g_variant_new_string("separator") : nullptr;
  // A separator reports its type and nothing else.
  if (separator) return nullptr;
  if (std::strcmp(name, "label") == 0)
    return g_variant_new_string(MenuWidgets::mnemonic_label(item.text()).c_str());
  if (std::strcmp(name, "enabled") == 0) return g_variant_new_boolean(item.enabled());
  if (std::strcmp(name, "visible") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "children-display") == 0)
    return item.item_kind() == MenuKind::Submenu ? g_variant_new_string("submenu") : nullptr;
  if (std::strcmp(name, "toggle-type") == 0)
    return item.item_kind() == MenuKind::Check ? g_variant_new_string("checkmark") : nullptr;
  if (std::strcmp(name, "toggle-state") == 0)
    return item.item_kind() == MenuKind::Check ? g_variant_new_int32(item.checked() ? 1 : 0)
                                               : nullptr;
  if (std::strcmp(name, "shortcut") == 0)
    return item.accelerator() ? shortcut(*item.accelerator()) : nullptr;
  if (std::strcmp(name, "icon-data") == 0) return item.icon() ? png_bytes(*item.icon()) : nullptr;
  return nullptr;
}

// Collects each property the entry has, whatever names the host asked for; the request's name list
// is not read.
GVariant* DbusMenu::properties(int id) const {
  static const char* kNames[] = {
      "type",        "label",        "enabled",  "visible",  "children-display",
      "toggle-type", "toggle-state", "shortcut", "icon-data"};
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const char* name : kNames)
    if (GVariant* v = property(id, name)) g_variant_builder_add(&b, "{sv}", name, v);
  return g_variant_builder_end(&b);
}

// `depth` counts the levels below `parent`: 0 gives the entry alone, 1 its children too, and a
// negative number the whole subtree. With 2, the children are built with 1 and the grandchildren
// with 0, which stops there.
GVariant* DbusMenu::layout(int parent, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (int child : entries_[parent].children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1));
  }
  return g_variant_new("(i@a{sv}av)", parent, properties(parent), &children);
}

// False means only that the id is out of range. Events other than "clicked", such as a submenu
// opening, are accepted and have no effect.
bool DbusMenu::event(int id, const char* event_id) {
  if (id < 0 || static_cast<std::size_t>(id) >= entries_.size()) return false;
  if (std::strcmp(event_id, "clicked") != 0) return true;
  std::shared_ptr<MenuItem> item = entries_[id].item;  // kept: a change rebuilds the entries
  // The root has no item. A disabled item is checked here as well, because the host may send a
  // click for it all the same.
  if (!item || !item->enabled()) return true;
  switch (item->item_kind()) {
    case MenuKind::Check:
      // The state flips before activated runs, so whatever reacts to the click reads the new
      // value.
      item->set_checked(!item->checked());
      item->activated();
      break;
    case MenuKind::Predefined:
      if (predefined_) predefined_(*item);
      break;
    // A click on a submenu needs no action here; opening it is up to the host.
    case MenuKind::Submenu:
    case MenuKind::Menu:
      break;
    default:
      item->activated();
      break;
  }
  return true;
}

// The entry point for each method call; `data` is the menu given at registration. Every path must
// answer the invocation exactly once, since GDBus takes it over with the answer and the caller
// waits for one.
void DbusMenu::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                         gpointer data) {
  auto* self = static_cast<DbusMenu*>(data);
  auto valid = [&](int id) {
    return id >= 0 && static_cast<std::size_t>(id) < self->entries_.size();
  };
  auto unknown = [&](int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu entry with the id %d", id);
  };
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = -1;
    // The null skips the list of property names; the reply carries all of them.
    g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
    if (!valid(parent)) return unknown(parent);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth)));
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai^a&s)", &ids, nullptr);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id;
    // An empty id list asks for every entry, the root included. The loop after this block then has
    // nothing to read.
    if (g_variant_iter_n_children(ids) == 0) {
      for (std::size_t i = 0; i < self->entries_.size(); ++i)
        g_variant_builder_add(&b, "(i@a{sv})", static_cast<gint32>(i),
                              self->properties(static_cast<int>(i)));
    }
    // Ids that are out of range are left out of the reply without an error, unlike in GetProperty.
    while (g_variant_iter_next(ids, "i", &id))
      if (valid(id)) g_variant_builder_add(&b, "(i@a{sv})", id, self->properties(id));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (!valid(id)) return unknown(id);
    GVariant* v = self->property(id, name);
    if (!v) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "the entry %d has no property %s", id, name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", v));
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const char* event_id = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // Answer first: the item's action may change the menu.
    const bool known = valid(id);
    if (!known) return unknown(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->event(id, event_id);
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    // The events are collected first and run after the reply, for the same reason as in Event.
    // Unknown ids go back in `errors` and do not stop the others: with five entries, events for 2
    // and 9 run 2 and report 9.
    std::vector<std::pair<int, std::string>> todo;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id;
    const char* event_id;
    GVariant* value;
    guint32 stamp;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, &value, &stamp)) {
      if (valid(id))
        todo.emplace_back(id, event_id);
      else
        g_variant_builder_add(&errors, "i", id);
      // The iterator hands out a new reference to the event's data in each round, so it is
      // released here although it is not used.
      g_variant_unref(value);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const auto& [i, e] : todo) self->event(i, e.c_str());
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    // No update is ever needed before showing, because rebuild has already announced each change.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    // Both lists are empty, so the element type has to be named; there is no element to take it
    // from.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method %s", method);
  }
}

// The values are constants and the same for each menu, so the object itself is not needed.
// Returning null requires `error` to be set, which the last lines do.
GVariant* DbusMenu::on_get(GDBusConnection*, const char*, const char*, const char*,
                           const char* name, GError** error, gpointer) {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", name);
  return nullptr;
}

}  // namespace wendro::app
