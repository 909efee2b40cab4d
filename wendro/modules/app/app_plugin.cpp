/*
 * Answers a page's questions about the application's identity and keeps its event listeners. A
 * call enters handle, which picks a branch by command name and settles the resolver there.
 * Identity answers come from the app context, a constant or, for the packaging, the environment
 * and file system at the time of the call. The listener commands read their arguments first and
 * then work on listeners_, from which on_document_gone clears one web view.
 */
#include "wendro/modules/app/app_plugin.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>

#include "wendro/host/app_context.h"
#include "wendro/ipc/arguments.h"

namespace wendro::app {

namespace {

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path, which bundle_type does not take for a deb install.
  return ec ? std::string() : path.string();
}

}  // namespace

nlohmann::json bundle_type(const char* appimage_env, const std::string& executable,
                           bool has_dpkg_database) {
  // An empty variable counts as unset; a filled one wins over the executable's place.
  if (appimage_env && *appimage_env) return "appimage";
  // The closing slash matters: "/usr/bin/demo" matches, "/usrdata/demo" does not.
  if (has_dpkg_database && executable.starts_with("/usr/")) return "deb";
  return nullptr;
}

bool AppPlugin::handle(ipc::CommandCall& call, AppHandle& app) {
  const std::string& command = call.command;
  const AppContext& context = app.context();
  if (command == "name") {
    call.resolver.resolve(context.package.name);
  } else if (command == "version") {
    call.resolver.resolve(context.package.version.to_string());
  } else if (command == "identifier") {
    call.resolver.resolve(context.configuration.identifier);
  } else if (command == "wendro_version") {
    call.resolver.resolve(kWendroVersion);
  } else if (command == "bundle_type") {
    call.resolver.resolve(bundle_type(g_getenv("APPIMAGE"), executable_path(),
                                      g_file_test("/var/lib/dpkg/status", G_FILE_TEST_IS_REGULAR)));
  } else if (command == "register_listener") {
    auto event = ipc::required_arg<std::string>(call, "event");
    // The comma joins reject and the true result: a refused call still counts as handled.
    if (!event) return call.resolver.reject(event.error()), true;
    auto handler = ipc::required_arg<ipc::PageChannel>(call, "handler");
    if (!handler) return call.resolver.reject(handler.error()), true;
    auto table = app.resources(call.webview_label);
    if (!table)
      return call.resolver.reject("no web view " + call.webview_label + " holds the listener"),
             true;
    auto added = listeners_.add(call.webview_label, *event, std::move(*handler), *table);
    if (!added) return call.resolver.reject(added.error()), true;
    call.resolver.resolve(nullptr);
  } else if (command == "remove_listener") {
    auto event = ipc::required_arg<std::string>(call, "event");
    if (!event) return call.resolver.reject(event.error()), true;
    auto id = ipc::required_arg<std::uint32_t>(call, "channelId");
    if (!id) return call.resolver.reject(id.error()), true;
    auto removed = listeners_.remove(call.webview_label, *event, *id);
    if (!removed)
      call.resolver.reject(removed.error());
    else
      call.resolver.resolve(nullptr);
  } else {
    // No branch took the command, and the resolver is left unanswered.
    return false;
  }
  return true;
}

void AppPlugin::on_document_gone(const std::string& webview_label) {
  listeners_.forget_webview(webview_label);
}

}  // namespace wendro::app
