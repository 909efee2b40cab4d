// A stand-in desktop service on the session bus, for tests: owns one well-known name and
// answers the file manager's ShowItems and the portal's OpenDirectory, recording every call
// as one line of a file. Prints "ready" once the name is owned; runs until killed. The
// "silent-portal" records its calls and never answers them (a portal that hangs).
//
//   dbus_stand_in file-manager|portal|silent-portal <record file>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The order of the two interfaces matters: main picks index 0 for the file manager and index 1 for
// the portal. GDBus also checks the argument types of each incoming call against this text before
// on_call runs, so the format strings there must change together with the signatures here.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

std::string record_path;
bool silent = false;

// Opens and closes the file for each line, so a line can be read by the test as soon as the call
// was recorded, and before the caller gets its reply. Append mode keeps the lines written earlier.
void record(const std::string& line) {
  if (FILE* f = std::fopen(record_path.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "ShowItems") == 0) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // "as" yields an iterator that has to be freed, while "&s" only borrows the text from
    // `parameters`.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = "ShowItems";
    const gchar* uri;
    while (g_variant_iter_next(uris, "&s", &uri)) line += std::string(" ") + uri;
    g_variant_iter_free(uris);
    record(line + " startup=[" + startup + "]");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // Only one interface is registered in a run, so what is not ShowItems is OpenDirectory. An "h"
  // argument is not a descriptor but an index into the descriptor list sent along with the
  // message.
  gint32 index = -1;
  const gchar* parent = nullptr;
  g_variant_get(parameters, "(&sh@a{sv})", &parent, &index, nullptr);
  GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
  std::string target = "<no descriptor>";
  if (fds && index >= 0) {
    // The list hands out a duplicate of its descriptor, which is why it is closed below. The link
    // under /proc/self/fd names the directory that was opened, and readlink adds no terminating
    // zero, hence the explicit length.
    int fd = g_unix_fd_list_get(fds, index, nullptr);
    char link[64], buffer[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n > 0) target.assign(buffer, static_cast<size_t>(n));
    close(fd);
  }
  record("OpenDirectory " + target + " parent=[" + parent + "]");
  if (silent) {
    g_object_ref(invocation);  // kept unanswered for good
    return;
  }
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_0/stand_in"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  silent = std::strcmp(argv[1], "silent-portal") == 0;
  const bool portal = silent || std::strcmp(argv[1], "portal") == 0;
  record_path = argv[2];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 3;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  const char* path = portal ? "/org/freedesktop/portal/desktop" : "/org/freedesktop/FileManager1";
  GDBusInterfaceInfo* interface = info->interfaces[portal ? 1 : 0];
  // The object is registered before the name is requested, so a caller that finds the name owned
  // also finds the object behind it.
  if (!g_dbus_connection_register_object(bus, path, interface, &vtable, nullptr, nullptr, &error))
    return 4;
  const char* name = portal ? "org.freedesktop.portal.Desktop" : "org.freedesktop.FileManager1";
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  if (!reply) return 5;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  // Any reply code but 1 ends the program here, so "ready" is printed only once the bus has
  // granted the name.
  if (code != 1) return 6;
  std::printf("ready\n");
  // Standard output to a pipe is buffered and the loop below does not end by itself, so without
  // the flush a waiting test would not see the line.
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
