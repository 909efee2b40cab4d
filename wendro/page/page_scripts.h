// The scripts injected at document start into the top frame of every page of a web view, in
// the order the web view registers them, and the texts they are made of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendro::page {

inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__WENDRO_CHANNEL__|fetch";
inline constexpr std::string_view kBrownfieldPattern = "brownfield";
// Window property of the event delivery function and of the page's listener registry.
inline constexpr std::string_view kEventFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";

// Fixed texts.
std::string_view window_ipc_bootstrap_script();
std::string_view bridge_marker_script();

// The transport with the page key; rendered once per process and shared by every web view.
std::string render_ipc_transport_script(std::string_view page_key);

// The current window's and web view's labels.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);

struct CoreInitOptions {
  bool freeze_prototype = false;
  std::string_view pattern = kBrownfieldPattern;
  std::string_view os_name = kOsName;
  std::string_view event_function_name = kEventFunctionName;
  std::string_view listeners_object_name = kListenersObjectName;
};
// Prototype freeze, pattern, ipc dispatch, callbacks and invoke, event delivery, in that order.
std::string core_init_script(const CoreInitOptions& options = {});

// Plug-in scripts, unwrapped.
std::string_view shell_link_script();
std::string_view opener_link_script();
std::string_view path_plugin_script();
std::string_view event_plugin_script();
std::string_view drag_region_script();
// Makes window.close() ask the page's window to close (the window module's second script).
std::string_view window_close_script();
// "(function () { " + script + " })();"
std::string wrap_plugin_script(std::string_view script);

// The global page API: the bundle that creates window.__WENDRO__, then the autostart, fs, http,
// log, opener, shell and updater scripts.
std::vector<std::string_view> global_page_api_scripts();

struct PageInitOptions {
  std::string_view ipc_transport_script;  // from render_ipc_transport_script
  std::string_view window_label;
  std::string_view webview_label;
  CoreInitOptions core;
  // The scripts of the plug-ins that have one, unwrapped, in plug-in store order.
  std::vector<std::string_view> plugin_scripts;
  std::vector<std::string_view> page_api_scripts;
};

// The whole list for one web view: the ipc bootstrap, the bridge marker, the transport, the
// metadata, the core, the wrapped plug-in scripts and the page API scripts.
std::vector<std::string> build_page_init_scripts(const PageInitOptions& options);

}  // namespace wendro::page
