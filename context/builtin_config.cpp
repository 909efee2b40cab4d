#include "context/builtin_config.h"

#include <stdexcept>

#include "context/build_settings.h"
#include "context/context_constants.h"
#include "wendro/url/url.h"

namespace kestrow {

namespace {

wendro::app::WindowSettings main_window() {
  wendro::app::WindowSettings w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = true;
  w.width = 1280;
  w.height = 800;
  w.min_width = 1180;
  w.min_height = 700;
  w.resizable = false;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = kWindowTitle;
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = false;
  w.always_on_bottom = false;
  w.always_on_top = false;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  w.javascript_disabled = false;
  return w;
}

}  // namespace

std::string hosted_origin_pattern() {
  return "https://" + std::string(build_settings().hosted_host) + "/*";
}

wendro::app::BuiltinConfig build_builtin_config() {
  wendro::app::BuiltinConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.windows.push_back(main_window());

  c.security.csp = kContentSecurityPolicy;
  c.security.freeze_prototype = false;
  c.security.disable_asset_csp_modification = false;
  c.security.asset_protocol_enabled = false;
  c.security.asset_protocol_scope = {"**"};
  c.security.pattern = "brownfield";

  c.with_global_page_api = true;
  c.toolkit_app_id_from_identifier = false;

  // The development server is parsed once to prove the constant; nothing reads it later.
  auto dev = wendro::url::parse_url(kDevServerUrl);
  if (!dev) throw std::runtime_error("called `Result::unwrap()` on an `Err` value: " + dev.error());
  c.build.dev_url = dev->href();
  c.build.frontend_dist = "./dist";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

  nlohmann::ordered_json updater;
  updater["endpoints"] =
      nlohmann::ordered_json::array({std::string(build_settings().update_endpoint)});
  updater["pubkey"] = std::string(build_settings().update_pubkey);
  updater["windows"] = {{"installMode", "passive"}};
  c.plugins.emplace("updater", std::move(updater));
  return c;
}

}  // namespace kestrow
