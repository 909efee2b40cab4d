// The scripts injected at document start into the top frame of the pages of a web view whose
// origin holds grants, in the order the web view registers them, and the texts they are made
// of.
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

// The script world of the bridge's relay, where the web view's message handlers live, and
// the names of those handlers: calls, and the page key that a new document registers.
inline constexpr std::string_view kBridgeWorld = "wendro-bridge";
inline constexpr std::string_view kCallHandler = "ipc";
inline constexpr std::string_view kKeyHandler = "ipc_key";
// The events on the page's document between the page's scripts and the relay: a call's
// message text (to the relay), the texts of several calls at once (a list, to the relay),
// the page key (from it) and a request to announce the key.
inline constexpr std::string_view kMessageEvent = "wendro-ipc-message";
inline constexpr std::string_view kMessagesEvent = "wendro-ipc-messages";
inline constexpr std::string_view kKeyEvent = "wendro-ipc-key";
inline constexpr std::string_view kKeyRequestEvent = "wendro-ipc-key-request";

// window.ipc, which hands messages to the relay.
std::string window_ipc_bootstrap_script();
std::string_view bridge_marker_script();

// The relay, injected into kBridgeWorld (not the page's own world).
std::string bridge_relay_script();

// The transport; rendered once per process and shared by every web view (the page key
// comes from the relay, one per document).
std::string render_ipc_transport_script();

// `script` run only where `condition` (a script expression) is true, at the script's top
// level, so that its `var` declarations stay global.
std::string gated_script(std::string_view condition, std::string_view script);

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
