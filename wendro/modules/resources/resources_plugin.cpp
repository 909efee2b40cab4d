/*
 * Handles "close" for the calling web view's resource table, rejecting with one and the same text
 * whether the table or the id is missing, and leaves other commands unhandled.
 */
#include "wendro/modules/resources/resources_plugin.h"

#include "wendro/ipc/arguments.h"

namespace wendro::app {

bool ResourcesPlugin::handle(ipc::CommandCall& call, AppHandle& app) {
  if (call.command != "close") return false;
  auto rid = ipc::required_arg<Rid>(call, "rid");
  if (!rid) {
    call.resolver.reject(rid.error());
    return true;
  }
  auto table = app.resources(call.webview_label);
  if (!table || !table->close(*rid)) {
    call.resolver.reject(invalid_rid_text(*rid));
    return true;
  }
  call.resolver.resolve(nullptr);
  return true;
}

}  // namespace wendro::app
