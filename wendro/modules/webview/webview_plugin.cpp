/*
 * Answers page commands about web views: listing them, measuring one and toggling its inspector. A
 * command aimed at one view first settles its label, then looks the view up in the window layer,
 * and only then touches GTK or WebKit. Each command taken here is answered through its resolver,
 * with a value or an error.
 */
#include "wendro/modules/webview/webview_plugin.h"

#include "wendro/host/window_layer.h"
#include "wendro/modules/window/window_plugin.h"

namespace wendro::app {

namespace {

// Opens the inspector, or closes it when it is shown. WebKit offers it only while the web
// view's developer extras are on; otherwise the answer says so.
Status toggle_devtools(WebKitWebView* webview) {
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return make_error("the developer tools are not enabled in this build");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
  // Attached covers only an inspector docked in the page's window; one in a window of its own is
  // recognised by having a web view. With the first test alone, a second toggle would show that
  // one again instead of closing it.
  if (webkit_web_inspector_is_attached(inspector) ||
      webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

}  // namespace

bool WebviewPlugin::handle(ipc::CommandCall& call, AppHandle&) {
  const std::string& command = call.command;
  if (command == "get_all_webviews") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& w : windows_.all())
      list.push_back({{"windowLabel", w.window_label}, {"label", w.webview_label}});
    call.resolver.resolve(std::move(list));
    return true;
  }
  // Other modules' commands are turned away before the label is read, so a bad label cannot draw
  // an answer from here. False means not taken; a rejected command still returns true.
  if (command != "webview_position" && command != "webview_size" &&
      command != "internal_toggle_devtools") {
    return false;
  }
  auto label = window_label_of(call);
  if (!label) return call.resolver.reject(label.error()), true;
  auto found = windows_.find_webview_window(*label);
  if (!found) {
    call.resolver.reject("webview not found: `" + *label + "`");
    return true;
  }
  if (command == "internal_toggle_devtools") {
    auto toggled = toggle_devtools(found->webview);
    if (!toggled)
      call.resolver.reject(toggled.error());
    else
      call.resolver.resolve(nullptr);
    return true;
  }
  GtkWidget* view = GTK_WIDGET(found->webview);
  const int scale = gtk_widget_get_scale_factor(view);
  if (command == "webview_position") {
    // Relative to the window's client area (below a menu bar, when there is one).
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(found->window), 0, 0, &x, &y);
    call.resolver.resolve({{"x", x * scale}, {"y", y * scale}});
  } else {
    // GTK measures in logical pixels, so a view of 800x600 at scale 2 is answered as 1600x1200.
    GtkAllocation a{};
    gtk_widget_get_allocation(view, &a);
    call.resolver.resolve(
        {{"width", std::max(a.width, 0) * scale}, {"height", std::max(a.height, 0) * scale}});
  }
  return true;
}

}  // namespace wendro::app
