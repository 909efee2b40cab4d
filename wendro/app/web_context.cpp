/*
 * Builds the web context in one of two forms, in memory or on disk, depending on whether a data
 * directory is given.
 */
#include "wendro/app/web_context.h"

#include <glib/gstdio.h>

namespace wendro::app {

GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_directory) {
  if (data_directory.empty()) {
    auto manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    return GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  }
  // Mode 0700 keeps newly created directories private to the user.
  g_mkdir_with_parents(data_directory.c_str(), 0700);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", data_directory.c_str(),
                                      "base-cache-directory", data_directory.c_str(), nullptr));
  // The context takes its own reference to the manager, so the local one may go at return.
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // Cookies need their own storage call. move_web_data() brings in a file of this name, so
  // renaming it here alone would leave moved cookies unread.
  const std::string cookies = data_directory + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace wendro::app
