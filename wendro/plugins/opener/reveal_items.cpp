#include "wendro/plugins/opener/reveal_items.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "wendro/core/handle.h"
#include "wendro/core/os_error.h"

namespace wendro::plugins {

namespace {

// The address names a bus and not a single peer, so the connection has to authenticate as a client
// and register with the bus before other names can be called.
constexpr GDBusConnectionFlags kConnectFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// Takes ownership of `error`. The returned string copies the message before `owner` goes out of
// scope.
std::string take_message(GError* error) {
  GErrorPtr owner(error);
  return error ? error->message : "unknown D-Bus failure";
}

Status show_items(GDBusConnection* bus, const std::vector<std::string>& uris) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
  GError* error = nullptr;
  // The call consumes the floating tuple, which in turn has consumed the builder, so neither is
  // released here. The timeout of -1 is GLib's default.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return make_error(take_message(error));
  g_variant_unref(reply);
  return {};
}

// OpenDirectory(s parent_window, h fd, a{sv} options): the directory holding the file
// behind the descriptor. The descriptor only names the path (O_PATH): opening a FIFO for
// reading would wait for a writer for ever, and opening a device acts on its driver.
Status open_directory(GDBusConnection* bus, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new());
  GError* error = nullptr;
  // The message carries this index and not the descriptor number: the first descriptor appended
  // gets 0, whatever `fd` was.
  const gint index = g_unix_fd_list_append(fds.get(), fd, &error);
  ::close(fd);  // the list holds its own duplicate
  if (index < 0) return make_error(take_message(error));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // The reply holds just the object path of a request, so success means that the portal accepted
  // the call, not that a window has appeared.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sha{sv})", "", index, &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, fds.get(), nullptr, nullptr, &error);
  if (!reply) return make_error(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace

// All paths are resolved before the bus is contacted, so a missing file fails without a
// connection. Resolving also makes them absolute, which g_filename_to_uri requires.
Status reveal_items(const std::vector<std::string>& paths, const std::string& address) {
  std::vector<std::string> canonical;
  for (const auto& path : paths) {
    CHandle<char, ::free> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return make_error(os_error_text(errno));
    canonical.emplace_back(resolved.get());
  }
  if (canonical.empty()) return make_error("no path to reveal");

  GError* error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(), kConnectFlags, nullptr, nullptr, &error));
  if (!bus) return make_error(take_message(error));

  std::vector<std::string> uris;
  for (const auto& path : canonical) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) return make_error("Failed to convert path to file:// url");
    uris.emplace_back(uri.get());
  }
  Status shown = show_items(bus.get(), uris);
  // From here the portal's result replaces the first error, so a double failure reports the
  // portal's text.
  if (!shown) shown = open_directory(bus.get(), canonical.front());
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return shown;
}

}  // namespace wendro::plugins
