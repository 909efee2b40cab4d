// One instance per user session: the first launch owns a well-known name on the session
// bus and serves an object under it; a later launch hands its command line and working
// directory to that object and ends with status 0 before any window exists.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/handle.h"
#include "wendro/host/plugin.h"
#include "wendro/plugins/single_instance/bus_thread.h"

namespace wendro::plugins {

class SingleInstancePlugin final : public app::Plugin {
 public:
  // Called on the bus thread, once per hand-over, with the second launch's command
  // line (program name first) and working directory ("" when it had none to give).
  using Callback =
      std::function<void(app::AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

  SingleInstancePlugin(std::string identifier, Callback callback);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  // Never fails: either this process becomes the owner, or the bus is not usable and
  // it runs unprotected, or it is a second launch and the process ends here.
  Status setup(app::AppHandle& app, const nlohmann::json& settings) override;
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override { return false; }
  // Gives the name back to the bus.
  void on_exit() override;

  // Whether set-up made this process the owner of the name (and it still holds the bus).
  bool owns_name() const { return static_cast<bool>(connection_); }
  const std::string& bus_name() const { return bus_name_; }
  const std::string& object_path() const { return object_path_; }

 private:
  static void on_method_call_entry(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* method_name, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer self);
  // Connects, exports the object and asks for the name. Returns the reply code of
  // RequestName, or 0 when the bus could not be used.
  guint32 claim_name(const std::string& address);
  [[noreturn]] void hand_over(const std::string& address) const;
  void drop_connection();

  std::string bus_name_;
  std::string object_path_;
  Callback callback_;
  app::AppHandle* app_ = nullptr;
  CHandle<GDBusNodeInfo, g_dbus_node_info_unref> node_info_;
  std::unique_ptr<BusThread> bus_thread_;
  GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
};

}  // namespace wendro::plugins
