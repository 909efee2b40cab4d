/*
 * The reply to one RequestName call decides whether this process goes on as the owner, hands its
 * launch over and exits, or goes on without protection. The order of the steps before that call
 * matters: connect and export the object under the bus thread's context, start the thread, then
 * ask for the name. Incoming calls run on the bus thread while set-up and teardown run on their
 * caller's thread, so the fields the handler reads are set before the thread starts, and the
 * thread is joined before the connection goes.
 */
#include "wendro/plugins/single_instance/single_instance_plugin.h"

#include <cstdio>
#include <cstdlib>

#include "wendro/plugins/single_instance/bus_address.h"
#include "wendro/plugins/single_instance/launch_details.h"
#include "wendro/plugins/single_instance/object_path.h"

namespace wendro::plugins {

namespace {

// Interface and method names here must match kSingleInstanceInterface and kSingleInstanceMethod,
// which the calling side uses. The two arguments together form the "(ass)" that both sides pack
// and unpack.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";

// RequestName flag and replies.
constexpr guint32 kDoNotQueue = 4;
// Reply 2, "placed in the queue", has no constant because kDoNotQueue rules it out.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;

// The message-bus flag makes GLib say Hello to the bus while connecting; without that the bus
// would not accept further calls.
constexpr auto kConnectFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// Opens a private connection, not GLib's shared one, so closing it disturbs no other user of the
// bus. A failure gives an empty handle; the error is taken just to be freed.
GObjectPtr<GDBusConnection> connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(), kConnectFlags, nullptr, nullptr, &error);
  GErrorPtr owned_error(error);
  return GObjectPtr<GDBusConnection>::adopt(connection);
}

}  // namespace

// object_path_ is computed from bus_name_, so bus_name_ has to stay declared before it in the
// class.
SingleInstancePlugin::SingleInstancePlugin(std::string identifier, Callback callback)
    : bus_name_(single_instance_bus_name(identifier)),
      object_path_(single_instance_object_path(bus_name_)),
      callback_(std::move(callback)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  drop_connection();
}

Status SingleInstancePlugin::setup(app::AppHandle& app, const nlohmann::json& settings) {
  // Must come before claim_name, which starts the thread whose handler reads app_.
  app_ = &app;
  const std::string address = session_bus_address(BusEnvironment::current());
  const guint32 reply = claim_name(address);
  if (reply == kPrimaryOwner || reply == kAlreadyOwner) return {};
  // Leaves connection_ empty, which makes owns_name() false, and joins the bus thread before
  // hand_over ends the process. The hand-over opens a connection of its own.
  drop_connection();
  if (reply == kExists) hand_over(address);
  // The bus is not usable: run without protection, silently.
  return {};
}

guint32 SingleInstancePlugin::claim_name(const std::string& address) {
  node_info_.reset(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  if (!node_info_) return 0;
  bus_thread_ = std::make_unique<BusThread>();
  {
    // Whatever the connection dispatches, the exported object's calls included, goes
    // to the bus thread's context.
    ThreadDefaultContext on_bus_thread(bus_thread_->context());
    connection_ = connect(address);
    if (!connection_) return 0;
    static const GDBusInterfaceVTable vtable = {&on_method_call_entry, nullptr, nullptr, {}};
    GError* error = nullptr;
    // The object is exported before the name is requested, so a launch that finds the name taken
    // also finds the object behind it.
    registration_ = g_dbus_connection_register_object(connection_.get(), object_path_.c_str(),
                                                      node_info_->interfaces[0], &vtable, this,
                                                      nullptr, &error);
    GErrorPtr owned_error(error);
    if (registration_ == 0) return 0;
  }
  bus_thread_->start();

  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), kBusService, kBusPath, kBusInterface, "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  GErrorPtr owned_error(error);
  // 0 is not a RequestName reply code, so set-up can tell an unusable bus from an answer.
  if (!reply) return 0;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

// Blocks until the owner has answered, which it does after its callback returns. The process ends
// with status 0 whether or not the call got through.
void SingleInstancePlugin::hand_over(const std::string& address) const {
  if (auto connection = connect(address)) {
    LaunchDetails launch = current_launch_details();
    // g_variant_new below consumes the builder, so it needs no clearing. The "s" items must be
    // valid UTF-8, which split_command_line sees to.
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    for (const std::string& arg : launch.argv) g_variant_builder_add(&argv, "s", arg.c_str());
    GError* error = nullptr;
    // No time limit of our own: wait as long as the bus lets the call stand.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), bus_name_.c_str(), object_path_.c_str(),
        std::string(kSingleInstanceInterface).c_str(), std::string(kSingleInstanceMethod).c_str(),
        g_variant_new("(ass)", &argv, launch.cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        G_MAXINT, nullptr, &error);
    GErrorPtr owned_error(error);
    if (reply) g_variant_unref(reply);
  }
  // No window exists yet; all there is to clean up is buffered output.
  std::fflush(nullptr);
  // Skips destructors and atexit handlers, hence the explicit flush just before.
  std::_Exit(0);
}

void SingleInstancePlugin::on_method_call_entry(GDBusConnection* connection, const gchar* sender,
                                                const gchar* object_path,
                                                const gchar* interface_name,
                                                const gchar* method_name, GVariant* parameters,
                                                GDBusMethodInvocation* invocation, gpointer self) {
  auto* plugin = static_cast<SingleInstancePlugin*>(self);
  // The introspection data already turns away other members and signatures.
  if (std::string_view(method_name) != kSingleInstanceMethod ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
    return;
  }
  const gchar** raw_argv = nullptr;
  const gchar* cwd = nullptr;
  // "^a&s" allocates the array alone; its strings, like cwd, still belong to `parameters`. That is
  // why the arguments are copied and g_free releases just the array.
  g_variant_get(parameters, "(^a&s&s)", &raw_argv, &cwd);
  std::vector<std::string> argv;
  for (const gchar** arg = raw_argv; arg && *arg; ++arg) argv.emplace_back(*arg);
  g_free(raw_argv);
  if (plugin->callback_ && plugin->app_) plugin->callback_(*plugin->app_, std::move(argv), cwd);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Lets a new launch become the owner while this process is still shutting down. The connection
// itself stays open until drop_connection.
void SingleInstancePlugin::on_exit() {
  if (!connection_) return;
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_.get(), kBusService, kBusPath, kBusInterface,
                                  "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  GErrorPtr owned_error(error);
  if (reply) g_variant_unref(reply);
}

// Unregistering first keeps new calls from reaching this object, and stop() then waits for a
// callback still running, so nothing uses `this` afterwards. A second call does nothing, since
// each step tests a handle that the first one cleared.
void SingleInstancePlugin::drop_connection() {
  if (connection_ && registration_ != 0)
    g_dbus_connection_unregister_object(connection_.get(), registration_);
  registration_ = 0;
  if (bus_thread_) bus_thread_->stop();
  if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  connection_ = {};
  bus_thread_.reset();
}

}  // namespace wendro::plugins
