/*
 * Turns embedded JavaScript texts into the scripts a web view injects, by filling named
 * placeholders or wrapping them in more script. Functions that return a view hand out an embedded
 * text unchanged; those that return a string build a new one. build_page_init_scripts joins the
 * pieces into the final ordered list. The bootstrap, relay and transport get their event names
 * from the same constants, which keeps both ends of each exchange in agreement.
 */
#include "wendro/page/page_scripts.h"

#include <nlohmann/json.hpp>

#include "wendro/page/script_template.h"
#include "wendro_page_embedded.h"

namespace wendro::page {

namespace js = wendro::page::scripts;

std::string window_ipc_bootstrap_script() {
  return render_script_template(
      js::window_ipc_bootstrap_js,
      {{"message_event", js_string(kMessageEvent)}, {"messages_event", js_string(kMessagesEvent)}});
}
std::string_view bridge_marker_script() {
  return js::bridge_marker_js;
}

std::string bridge_relay_script() {
  // The message event names must match those given to the bootstrap, and the key event names those
  // given to the transport; otherwise one side dispatches events the other never hears.
  return render_script_template(js::bridge_relay_js,
                                {{"call_handler", js_string(kCallHandler)},
                                 {"key_handler", js_string(kKeyHandler)},
                                 {"message_event", js_string(kMessageEvent)},
                                 {"messages_event", js_string(kMessagesEvent)},
                                 {"key_event", js_string(kKeyEvent)},
                                 {"key_request_event", js_string(kKeyRequestEvent)}});
}

std::string render_ipc_transport_script() {
  // process_ipc_message is script source and goes in as code. The other values pass through
  // js_string and arrive as string literals.
  return render_script_template(js::ipc_transport_js,
                                {{"process_ipc_message", std::string(js::process_ipc_message_js)},
                                 {"os_name", js_string(kOsName)},
                                 {"fetch_channel_data_command", js_string(kChannelFetchCommand)},
                                 {"key_event", js_string(kKeyEvent)},
                                 {"key_request_event", js_string(kKeyRequestEvent)}});
}

std::string gated_script(std::string_view condition, std::string_view script) {
  std::string out = "if (";
  out += condition;
  out += ") {\n";
  out += script;
  // The newline before the brace keeps a script that ends in a // comment from swallowing it.
  out += "\n}\n";
  return out;
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  // js_string supplies complete literals, quotes included, so the template must not put quotes
  // around these placeholders.
  return render_script_template(js::metadata_js, {{"window_label", js_string(window_label)},
                                                  {"webview_label", js_string(webview_label)}});
}

std::string core_init_script(const CoreInitOptions& options) {
  // The default gives {"pattern":"brownfield"}, which the template takes as an object literal;
  // dump() escapes any quotes in the pattern.
  const std::string pattern = nlohmann::json{{"pattern", std::string(options.pattern)}}.dump();
  std::string out = "(function () {\n";
  // Placed ahead of the parts, so they too already run with the frozen prototype.
  if (options.freeze_prototype) out += "Object.freeze(Object.prototype);\n";
  // Each part in a block of its own so that their names stay apart.
  auto part = [&out](std::string text) {
    // A block confines let, const and class names. A `var` would escape it, but the enclosing
    // function still keeps it off window.
    out += "{\n";
    out += text;
    out += "}\n";
  };
  part(render_script_template(js::core_pattern_js, {{"pattern", pattern}}));
  part(std::string(js::core_ipc_js));
  part(render_script_template(js::core_invoke_js, {{"os_name", js_string(options.os_name)}}));
  part(render_script_template(
      js::core_event_js, {{"event_function_name", js_string(options.event_function_name)},
                          {"listeners_object_name", js_string(options.listeners_object_name)}}));
  out += "})();\n";
  return out;
}

std::string_view shell_link_script() {
  return js::shell_link_js;
}
std::string_view opener_link_script() {
  return js::opener_link_js;
}
std::string_view path_plugin_script() {
  return js::path_plugin_js;
}
std::string_view event_plugin_script() {
  return js::event_plugin_js;
}
std::string_view drag_region_script() {
  return js::drag_region_js;
}

std::string_view window_close_script() {
  return js::window_close_js;
}

std::string wrap_plugin_script(std::string_view script) {
  // The function scope keeps a plug-in's top-level declarations from becoming globals or clashing
  // with another plug-in's.
  std::string out = "(function () { ";
  out += script;
  out += " })();";
  return out;
}

std::vector<std::string_view> global_page_api_scripts() {
  // The first entry must stay first, because it creates the window.__WENDRO__ object that the
  // others belong to.
  return {js::api_global_js, js::api_autostart_js, js::api_fs_js,    js::api_http_js,
          js::api_log_js,    js::api_opener_js,    js::api_shell_js, js::api_updater_js};
}

std::vector<std::string> build_page_init_scripts(const PageInitOptions& options) {
  std::vector<std::string> out;
  // Five fixed scripts come first, so 3 plug-in and 8 page API scripts make 16 entries. Each entry
  // is an owned string, so the list does not depend on the views in `options` afterwards.
  out.reserve(5 + options.plugin_scripts.size() + options.page_api_scripts.size());
  out.push_back(window_ipc_bootstrap_script());
  out.emplace_back(bridge_marker_script());
  out.emplace_back(options.ipc_transport_script);
  out.push_back(metadata_script(options.window_label, options.webview_label));
  out.push_back(core_init_script(options.core));
  for (auto script : options.plugin_scripts) out.push_back(wrap_plugin_script(script));
  // Unlike the plug-in scripts, these go in unwrapped and run at the top level of the page.
  for (auto script : options.page_api_scripts) out.emplace_back(script);
  return out;
}

}  // namespace wendro::page
