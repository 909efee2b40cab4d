// The running application: event loop, windows and web views, plug-ins and bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wendro/app/builder.h"
#include "wendro/app/window_events.h"
#include "wendro/core/handle.h"
#include "wendro/core/logger.h"
#include "wendro/host/app_context.h"
#include "wendro/host/plugin.h"
#include "wendro/host/resource_table.h"
#include "wendro/host/window_layer.h"
#include "wendro/runtime/main_queue.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::acl {
class AccessControl;
}
namespace wendro::ipc {
class Bridge;
}  // namespace wendro::ipc

namespace wendro::app {

class App final : public AppHandle {
 public:
  ~App() override;

  // Records the calling thread as the main thread, creates the configured windows,
  // prepares the assets, runs the set-up step and then the event loop. Never returns:
  // the process ends with the loop's exit status once the last window is gone.
  [[noreturn]] void run();

  // AppHandle
  bool run_on_main(std::function<void()> work) override;
  Status send_window_operation(const std::string& window_label, WindowOperation op) override;
  bool has_webview_window(const std::string& label) const override;
  runtime::TaskPool& tasks() override;
  std::shared_ptr<ResourceTable> resources(const std::string& webview_label) const override;
  const AppContext& context() const override { return context_; }
  const acl::AccessControl& access() const override { return *access_; }
  const net::NetSettings& net_settings() const override { return net_settings_; }
  std::shared_ptr<event::DroppedPaths> dropped_paths() const override { return dropped_; }
  const PageFileAccess* page_file_access() const override;
  void exit(int status) override;
  Logger& logger() override { return logger_; }

  // Main thread only.
  WindowLayer& windows() { return windows_; }
  std::optional<WebviewWindow> find_webview_window(const std::string& label) const {
    return windows_.find_webview_window(label);
  }
  Plugin* find_plugin(std::string_view name) const;
  std::shared_ptr<event::EventHub> events() const { return events_; }

 private:
  friend class Builder;
  App(Builder&& builder, AppContext context);
  Status setup_plugins();
  void start_running();
  Status create_window(const WindowSettings& settings);
  WebKitWebView* create_webview(const WindowSettings& settings);
  std::vector<std::string> page_scripts_for(const std::string& window_label,
                                            const std::string& webview_label) const;
  std::string data_directory() const;
  void on_window_destroyed(const WebviewWindow& gone);
  // Everything that belongs to a web view's document goes when the view commits the next
  // one (navigation, reload, history): its page listeners, its bridge key, stored answers
  // and waiting requests.
  void on_document_committed(WebKitWebView* webview, const std::string& label);

  AppContext context_;
  std::string ipc_transport_script_;  // rendered once, shared by every web view
  // The plug-in store: the program's plug-ins in registration order, then the core modules.
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandDispatcher dispatcher_;
  SetupStep setup_;
  WebContextHook web_context_hook_;
  ReadyHook ready_hook_;
  net::NetSettings net_settings_;
  std::shared_ptr<assets::AssetSource> assets_;  // taken over from the context
  std::shared_ptr<event::EventHub> events_;
  std::shared_ptr<event::DroppedPaths> dropped_;  // kept for the life of the process

  Logger logger_;
  runtime::MainQueue main_;
  std::unique_ptr<runtime::TaskPool> tasks_;
  std::once_flag tasks_once_;
  std::unique_ptr<acl::AccessControl> access_;
  std::unique_ptr<ipc::Bridge> bridge_;
  GObjectPtr<WebKitWebContext> web_context_;
  WindowLayer windows_;
  std::unique_ptr<WindowEvents> window_events_;
  mutable std::mutex labels_mutex_;
  // The web-view windows by label, each with its web view's resource table (for other threads).
  std::map<std::string, std::shared_ptr<ResourceTable>> labels_;
  GMainLoop* loop_ = nullptr;
  int exit_status_ = 0;
  bool exiting_ = false;
};

}  // namespace wendro::app
