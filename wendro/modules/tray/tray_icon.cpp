/*
 * Puts one icon in the desktop's tray and keeps it there through a chain of asynchronous bus
 * calls. start() opens a connection, exports the item and its menu, asks for the bus name and then
 * registers with the watcher; each step runs in the callback of the one before, and the first
 * failure ends the chain. The setters store a value and emit a signal, and the host then reads the
 * value back through on_get() and property(). Clicks come in through on_method() and leave as JSON
 * on the handler channel. close() undoes all of it and may run at any point of the chain.
 */
#include "wendro/modules/tray/tray_icon.h"

#include <unistd.h>

#include <cstring>

namespace wendro::app {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

// The types here must agree with what property() builds for each name, and the argument types with
// the format strings in on_method().
constexpr const char* kItemInterfaceXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on the first call and shared by all icons of the process, so the result is never freed.
GDBusNodeInfo* item_node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemInterfaceXml, nullptr);
  return info;
}

// With no element to take a type from, the array has to be given its element type explicitly.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The protocol's pixmaps: ARGB32 in network byte order.
GVariant* pixmaps(const std::optional<RgbaIcon>& icon) {
  // An icon that was never set, or was cleared, is shown as an empty list and not as an absent
  // property.
  if (!icon) return empty_pixmaps();
  std::vector<std::uint8_t> argb(icon->rgba.size());
  // Moves alpha from the last byte of each pixel to the first: the RGBA bytes 10 20 30 FF become
  // FF 10 20 30. Writing single bytes gives network order on any machine. The bound i + 3 skips an
  // incomplete pixel at the end, whose bytes stay zero.
  for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
    argb[i] = icon->rgba[i + 3];
    argb[i + 1] = icon->rgba[i];
    argb[i + 2] = icon->rgba[i + 1];
    argb[i + 3] = icon->rgba[i + 2];
  }
  // GLib copies the bytes, so the local vector may go when the function returns. The "@ay" below
  // takes this finished value as it is.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* one = g_variant_new("(ii@ay)", icon->width, icon->height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Keeps the icon reachable by the bus callbacks without keeping it alive.
struct Pending {
  // Locking this gives null once the icon is destroyed; a callback must test for that, and for
  // closed_, before it touches the icon.
  std::weak_ptr<TrayIcon> icon;
  std::function<void(std::string)> done;
};

}  // namespace

TrayIcon::TrayIcon(std::string id, std::shared_ptr<MenuHub> hub,
                   DbusMenu::PredefinedRunner predefined)
    : id_(std::move(id)), menu_(std::move(hub), std::move(predefined)) {}

TrayIcon::~TrayIcon() {
  close();
}

// Safe to repeat: the destructor and the failure paths of start() call it too. The flag is set
// first so that callbacks still under way see a closed icon. The menu, the name watch and the
// object registration go before the connection they depend on, and the latter two hold a raw
// pointer to this icon, so they must not outlast it.
void TrayIcon::close() {
  if (closed_) return;
  closed_ = true;
  menu_.unexport();
  if (watch_) g_bus_unwatch_name(watch_);
  watch_ = 0;
  if (connection_) {
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    // The bus name goes with the connection, and the watcher drops the icon.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }
}

// Calls `done` once, either before returning, when the bus address can't be found, or later from
// one of the callbacks. The icon must already be held by a shared_ptr, since weak_from_this()
// would otherwise be empty and the icon would count as removed.
void TrayIcon::start(unsigned serial, std::function<void(std::string)> done) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    std::string text = "could not reach the session bus: " + std::string(error->message);
    g_error_free(error);
    return done(text);
  }
  // Stored now because the later callbacks read it. Process 4242 with serial 3 gets
  // "org.kde.StatusNotifierItem-4242-3".
  bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  // Ownership travels as a raw pointer through the user data: each callback wraps it in a
  // unique_ptr at once, so that every return frees it, and releases it only to hand it to the next
  // call.
  auto* pending = new Pending{weak_from_this(), std::move(done)};
  // A private connection and not the shared one of g_bus_get(), because close() shuts it down and
  // would otherwise cut off other users in the process.
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        auto self = pending->icon.lock();
        if (!connection) {
          std::string text = "could not reach the session bus: " + std::string(error->message);
          g_error_free(error);
          return pending->done(text);
        }
        // The icon went away while connecting. It never got to know this connection, so close()
        // could not have released it and that is done here.
        if (!self || self->closed_) {
          g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
          g_object_unref(connection);
          return pending->done("the tray icon was removed");
        }
        // With this setting on, GLib would end the whole process when the bus drops the
        // connection.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // From here the icon owns the connection, and the failure paths below clean up through
        // close().
        self->connection_ = connection;
        static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
        // The item and the menu are exported before the name is requested, so a host that sees the
        // name finds both objects in place.
        self->registration_ = g_dbus_connection_register_object(
            connection, kItemPath, item_node_info()->interfaces[0], &vtable, self.get(), nullptr,
            &error);
        // The menu is tried only after the item succeeded, so at most one of the two calls has set
        // `error`.
        if (!self->registration_ || !self->menu_.export_on(connection, kMenuPath, &error)) {
          std::string text = "could not export the tray icon: " + std::string(error->message);
          g_error_free(error);
          self->close();
          return pending->done(text);
        }
        // DBUS_NAME_FLAG_DO_NOT_QUEUE
        g_dbus_connection_call(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", self->bus_name_.c_str(), 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
              GError* error = nullptr;
              GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              auto self = pending->icon.lock();
              if (!reply) {
                std::string text =
                    "could not own the tray icon's bus name: " + std::string(error->message);
                g_error_free(error);
                if (self) self->close();
                return pending->done(text);
              }
              g_variant_unref(reply);
              // close() may have run while the call was under way, even though the bus answered
              // it.
              if (!self || self->closed_) return pending->done("the tray icon was removed");
              self->register_with_watcher(std::move(pending->done));
            },
            pending.release());
      },
      pending);
  g_free(address);
}

// Used for the first registration at the end of start() and again whenever the watcher returns.
// Whether watch_ is set tells the two apart.
void TrayIcon::register_with_watcher(std::function<void(std::string)> done) {
  auto* pending = new Pending{weak_from_this(), std::move(done)};
  // Without auto-start, a missing watcher comes back as an error that can be recognised below, and
  // the bus does not try to launch one.
  g_dbus_connection_call(
      connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto self = pending->icon.lock();
        if (!reply) {
          std::string text;
          if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            text = "no StatusNotifierWatcher on the session bus: this desktop shows no tray icons";
          } else {
            text = "could not register the tray icon: " + std::string(error->message);
          }
          g_error_free(error);
          // A failed first registration closes the icon. With watch_ set, this was a repeat for a
          // watcher that came back, and the icon stays open to try again at its next return.
          if (self && !self->watch_) self->close();
          return pending->done(text);
        }
        g_variant_unref(reply);
        if (!self || self->closed_) return pending->done("the tray icon was removed");
        // Installed once, after the first success; repeat registrations find it set and skip this.
        if (!self->watch_) {
          // A watcher that comes back (the desktop's panel restarted) learns of the icon again.
          self->watch_ = g_bus_watch_name_on_connection(
              self->connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
              +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                auto* icon = static_cast<TrayIcon*>(data);
                // GLib also reports a name that is already owned when the watch begins. The flag
                // is still false then, so that report doesn't register the icon twice. After a
                // restart the order is gone (flag set), then back (flag cleared, registered
                // again).
                if (icon->closed_ || !icon->seen_watcher_gone_) return;
                icon->seen_watcher_gone_ = false;
                icon->register_with_watcher([](std::string) {});
              },
              +[](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<TrayIcon*>(data)->seen_watcher_gone_ = true;
              },
              self.get(), nullptr);
        }
        pending->done("");
      },
      pending);
}

// Takes over `args`, which may be null. Before the connection exists and after close() the signal
// is dropped, so the setters can be called at any time.
void TrayIcon::emit(const char* signal, GVariant* args) {
  if (!connection_ || closed_) {
    // The variant arrives with a floating reference; sinking it and then releasing it frees it, as
    // sending would have consumed it.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal, args,
                                nullptr);
}

// The signal carries no text, only word that the title changed, so the new value must be stored
// before it is sent. The tooltip and icon setters keep the same order.
void TrayIcon::set_title(std::string title) {
  title_ = std::move(title);
  emit("NewTitle");
}

void TrayIcon::set_tooltip(std::string tooltip) {
  tooltip_ = std::move(tooltip);
  emit("NewToolTip");
}

void TrayIcon::set_icon(std::optional<RgbaIcon> icon) {
  icon_ = std::move(icon);
  emit("NewIcon");
}

// A hidden icon stays registered and only reports "Passive". This signal, unlike the others sent
// here, carries the new value.
void TrayIcon::set_visible(bool visible) {
  visible_ = visible;
  emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void TrayIcon::set_menu(std::shared_ptr<MenuItem> menu) {
  menu_.set_root(std::move(menu));
}

// The interface declares no signal for this, so the value counts from the next time the host reads
// ItemIsMenu.
void TrayIcon::set_menu_on_left_click(bool on_left) {
  menu_on_left_click_ = on_left;
}

// Without a handler the click is dropped. The protocol gives just a point, so the rectangle starts
// there with zero size, and each call is reported as a single "Up".
void TrayIcon::send_click(const char* button, int x, int y) {
  if (!handler_.valid()) return;
  nlohmann::json position = {{"x", x}, {"y", y}};
  (void)handler_.send({{"type", "Click"},
                       {"id", id_},
                       {"position", position},
                       {"rect", {{"position", position}, {"size", {{"width", 0}, {"height", 0}}}}},
                       {"button", button},
                       {"buttonState", "Up"}});
}

// Returns a new floating value for the caller to take, or null for an unknown name, which on_get()
// turns into an error.
GVariant* TrayIcon::property(const char* name) const {
  auto is = [&](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(id_.c_str());
  if (is("Title")) return g_variant_new_string(title_.c_str());
  if (is("Status")) return g_variant_new_string(visible_ ? "Active" : "Passive");
  if (is("WindowId")) return g_variant_new_int32(0);
  // Empty names leave the pixmaps as the only source of the picture.
  if (is("IconName") || is("OverlayIconName") || is("AttentionIconName") ||
      is("AttentionMovieName"))
    return g_variant_new_string("");
  if (is("IconPixmap")) return pixmaps(icon_);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return empty_pixmaps();
  // The tooltip goes in the title field; the icon name, the pixmaps and the longer description
  // stay empty.
  if (is("ToolTip"))
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
  // True tells the host to open the menu on a left click. An icon with no menu says false even
  // though the setting starts as true, so its clicks still arrive as Activate.
  if (is("ItemIsMenu"))
    return g_variant_new_boolean(menu_on_left_click_ && menu_.root() != nullptr);
  if (is("Menu")) return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void TrayIcon::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                         gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  // Answered before the click is passed on, so the host doesn't wait for the handler. Scroll gets
  // the same empty answer and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  gint32 x = 0, y = 0;
  if (std::strcmp(method, "Activate") == 0) {
    g_variant_get(params, "(ii)", &x, &y);
    self->send_click("Left", x, y);
  } else if (std::strcmp(method, "SecondaryActivate") == 0) {
    g_variant_get(params, "(ii)", &x, &y);
    self->send_click("Middle", x, y);
  } else if (std::strcmp(method, "ContextMenu") == 0) {
    g_variant_get(params, "(ii)", &x, &y);
    self->send_click("Right", x, y);
  }
}

// GDBus expects `error` to be set whenever a getter returns null.
GVariant* TrayIcon::on_get(GDBusConnection*, const char*, const char*, const char*,
                           const char* name, GError** error, gpointer data) {
  GVariant* v = static_cast<TrayIcon*>(data)->property(name);
  if (!v)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", name);
  return v;
}

}  // namespace wendro::app
