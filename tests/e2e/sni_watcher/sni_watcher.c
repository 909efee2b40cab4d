/* A stand-in for the desktop's StatusNotifierWatcher on the test's session bus.
 *
 * Owns "org.kde.StatusNotifierWatcher", accepts registrations and follows each
 * registered name. Writes one line per happening on standard output:
 *   ready                      the name is owned
 *   registered <bus name>      an item registered
 *   unregistered <bus name>    the item's name left the bus
 */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* GDBus checks incoming calls against this description before method or get sees them, so params
   has the declared types and undeclared names do not arrive. */
static const char* xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

/* The table owns its copies of the names. The ids are integers packed into the value pointers, so
   they need no free function. */
static GHashTable* items; /* bus name -> watch id */
static GDBusConnection* bus;

/* GDBus also calls this when a watched name has no owner as the watch starts, so registering an
   unowned name prints "registered" and then "unregistered". The watch is dropped along with the
   entry; left in place, it would fire beside a new one once the name registered again. */
static void vanished(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c;
  (void)data;
  if (!g_hash_table_contains(items, name)) return;
  printf("unregistered %s\n", name);
  fflush(stdout);
  g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher",
                                "org.kde.StatusNotifierWatcher", "StatusNotifierItemUnregistered",
                                g_variant_new("(s)", name), NULL);
  /* The id is kept only in the table, so it is read before the entry goes. */
  guint id = GPOINTER_TO_UINT(g_hash_table_lookup(items, name));
  g_hash_table_remove(items, name);
  g_bus_unwatch_name(id);
}

/* A service of "/Item" from sender ":1.42" is filed under ":1.42", while "org.example.Item" is
   filed under itself. Two paths from one sender therefore share one entry. */
static void method(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                   const gchar* name, GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)path;
  (void)iface;
  (void)data;
  if (strcmp(name, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    g_variant_get(params, "(&s)", &service);
    /* A path registers the sender's unique name with that path. */
    const gchar* owner = service[0] == '/' ? sender : service;
    /* A repeated registration keeps its first watch, but is still answered, printed and signalled. */
    if (!g_hash_table_contains(items, owner)) {
      guint id = g_bus_watch_name_on_connection(c, owner, G_BUS_NAME_WATCHER_FLAGS_NONE, NULL,
                                                vanished, NULL, NULL);
      g_hash_table_insert(items, g_strdup(owner), GUINT_TO_POINTER(id));
    }
    g_dbus_method_invocation_return_value(inv, NULL);
    printf("registered %s\n", owner);
    fflush(stdout);
    g_dbus_connection_emit_signal(c, NULL, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", owner), NULL);
    return;
  }
  /* A host registration is only acknowledged; get reports a host in any case. */
  g_dbus_method_invocation_return_value(inv, NULL);
}

static GVariant* get(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                     const gchar* name, GError** error, gpointer data) {
  (void)c;
  (void)sender;
  (void)path;
  (void)iface;
  (void)error;
  (void)data;
  if (strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    GHashTableIter it;
    gpointer key;
    g_hash_table_iter_init(&it, items);
    while (g_hash_table_iter_next(&it, &key, NULL))
      g_variant_builder_add(&b, "s", (const char*)key);
    return g_variant_builder_end(&b);
  }
  if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  /* ProtocolVersion is the one declared property left. */
  return g_variant_new_int32(0);
}

static void acquired(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c;
  (void)name;
  (void)data;
  /* Standard output is fully buffered on a pipe, so a reader would not see the line in time
     without the flush. */
  printf("ready\n");
  fflush(stdout);
}

/* Also called when the name cannot be had in the first place, such as when another process owns
   it. The exit keeps a reader from waiting for "ready" without end. */
static void lost(GDBusConnection* c, const gchar* name, gpointer data) {
  (void)c;
  (void)name;
  (void)data;
  printf("lost\n");
  fflush(stdout);
  exit(1);
}

int main(void) {
  GError* error = NULL;
  items = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, NULL);
  static const GDBusInterfaceVTable vtable = {method, get, NULL, {0}};
  /* The object is exported before the name is requested, so a client that finds the name also
     finds the object. */
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                    NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               acquired, lost, NULL, NULL);
  /* Nothing quits this loop: the process ends through lost, with the session bus connection, or
     when it is killed. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
