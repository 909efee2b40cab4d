/*
 * Collects the parts of an application, which build then moves into a new App, so a builder serves
 * for one build. GTK is started before the App is constructed, and the caller gets the App only
 * once every plug-in is set up.
 */
#include "wendro/app/builder.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "wendro/app/app.h"
#include "wendro/app/core_plugins.h"
#include "wendro/page/page_key.h"

namespace wendro::app {

Result<Builder> Builder::create() {
  auto key = page::page_key_generator();
  if (!key) return make_error(key.error());
  Builder b;
  b.page_key_ = std::move(*key);
  return b;
}

Status Builder::plugin(std::unique_ptr<Plugin> plugin) {
  const std::string_view name = plugin->name();
  if (name == "core" || name == "wendro")
    return make_error("plugin name `" + std::string(name) + "` is reserved");
  // A replacement also loses the old place: registering a, b and then a again leaves b, a.
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
  return {};
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) && {
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot open display";
    if (error) g_error_free(error);
    return make_error("Failed to initialize gtk backend!: " + text);
  }
  // App's constructor is private and open to Builder as a friend, which std::make_unique is not.
  std::unique_ptr<App> app(new App(std::move(*this), std::move(context)));
  auto ready = app->setup_plugins();
  if (!ready) return make_error("error while running wendro application: " + ready.error());
  return app;
}

}  // namespace wendro::app
