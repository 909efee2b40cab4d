// The application's built-in configuration, as the shell reads it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wendro::app {

// One window to create, with the fields of a window description.
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a built-in page, resolved against the asset origin
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  std::optional<std::string> data_directory;
};

struct SecuritySettings {
  std::optional<std::string> csp;  // the built-in pages' content security policy
  bool freeze_prototype = false;
  bool disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "brownfield";
};

struct BuildSettings {
  std::string dev_url;        // the development server (parsed when the record is built)
  std::string frontend_dist;  // "./dist": a directory, so pages are served on the asset scheme
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool with_global_page_api = true;
  bool toolkit_app_id_from_identifier = false;
  BuildSettings build;
  BundleSettings bundle;
  // Plug-in name -> its settings (a JSON value read when the plug-in is set up).
  std::map<std::string, nlohmann::ordered_json> plugins;
};

}  // namespace wendro::app
