// What a plug-in offers the shell, and the handle through which it reaches the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/host/resource_table.h"
#include "wendro/host/window_operation.h"
#include "wendro/net/net_settings.h"

namespace wendro {
class Logger;
}
namespace wendro::runtime {
class TaskPool;
}
namespace wendro::acl {
class AccessControl;
}
namespace wendro::event {
class DroppedPaths;
}

namespace wendro::app {

struct AppContext;
class AppHandle;

// Reading the files that pages name outside the file-system commands (an image or icon
// given as a path). The file-system plug-in offers it, so such a path is held to the same
// scope, resolution and refusal text as the file-system commands.
class PageFileAccess {
 public:
  virtual ~PageFileAccess() = default;
  // The bytes of the file at `path` when the file-system scope of the web view that made
  // `caller` admits it, else the file-system commands' refusal text. A file larger than
  // `max_bytes` fails.
  virtual Result<std::vector<std::uint8_t>> read_for_page(const AppHandle& app,
                                                          const ipc::CommandCall& caller,
                                                          const std::string& path,
                                                          std::size_t max_bytes) const = 0;
};

// Reads a file a page named, at most the given number of bytes.
using PageFileReader =
    std::function<Result<std::vector<std::uint8_t>>(const std::string& path, std::size_t)>;

// Thread-safe facade of the running application for plug-ins and commands.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Runs `work` on the main thread (at once when called there). False once the loop has ended.
  virtual bool run_on_main(std::function<void()> work) = 0;
  // Delivers a window operation (at once on the main thread, else queued in order).
  // The only failure: "runtime error: failed to send message to the webview".
  virtual Status send_window_operation(const std::string& window_label, WindowOperation op) = 0;
  // Whether a web view labelled `label` exists together with a window of the same
  // label (takes the window table's lock; callable from any thread).
  virtual bool has_webview_window(const std::string& label) const = 0;
  // The resource table of the web view labelled `webview_label`; null when there is no
  // such web view (callable from any thread).
  virtual std::shared_ptr<ResourceTable> resources(const std::string& webview_label) const = 0;
  // The asynchronous task run time shared by the shell and the plug-ins.
  virtual runtime::TaskPool& tasks() = 0;
  // The application's context (read-only once the application is built).
  virtual const AppContext& context() const = 0;
  // The access check, from which admitted calls get their scope values.
  virtual const acl::AccessControl& access() const = 0;
  // Settings of the HTTP client layer (callable from any thread).
  virtual const net::NetSettings& net_settings() const = 0;
  // The files and directories dropped onto windows so far; null when none are kept.
  virtual std::shared_ptr<event::DroppedPaths> dropped_paths() const { return nullptr; }
  // The reading of files that pages name; null when no plug-in offers it, and then every
  // such path is refused.
  virtual const PageFileAccess* page_file_access() const { return nullptr; }
  // Ends the event loop; the plug-ins see the exit first.
  virtual void exit(int status) = 0;
  // The process's one logger (warnings and errors of the shell and its plug-ins).
  virtual Logger& logger() = 0;
};

// `PageFileAccess` for the page that made `call` (its origin and labels are copied, so the
// reader may outlive the call).
inline PageFileReader page_file_reader(const AppHandle& app, const ipc::CommandCall& call) {
  auto caller = std::make_shared<ipc::CommandCall>();
  caller->command = call.command;
  caller->page_url = call.page_url;
  caller->origin = call.origin;
  caller->window_label = call.window_label;
  caller->webview_label = call.webview_label;
  return [&app, caller](const std::string& path,
                        std::size_t max_bytes) -> Result<std::vector<std::uint8_t>> {
    const PageFileAccess* access = app.page_file_access();
    if (!access) return make_error("forbidden path: " + path);
    return access->read_for_page(app, *caller, path, max_bytes);
  };
}

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Set up when the application is built; `settings` is the plug-in's configuration
  // entry (null when it has none). A failure ends the build.
  virtual Status setup(AppHandle& app, const nlohmann::json& settings) { return {}; }
  // A page script of the plug-in's own, injected into every page (wrapped by the shell).
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // Handles `call` (call.command is the part after "|"). Returns false when the
  // plug-in does not know the command; the bridge then answers "Command {} not found".
  virtual bool handle(ipc::CommandCall& call, AppHandle& app) = 0;
  // The document of the web view labelled `webview_label` has gone (a new one committed, or
  // the web view itself went), on the main thread: let go of what the plug-in keeps for that
  // document outside the web view's resource table.
  virtual void on_document_gone(const std::string& webview_label) {}
  // The event loop is about to end.
  virtual void on_exit() {}
};

}  // namespace wendro::app
