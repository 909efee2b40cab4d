#include "wendro/ipc/page_call_dispatcher.h"

namespace wendro::ipc {

PageCallDispatcher::PageCallDispatcher(const acl::AccessControl& access, PluginLookup find_plugin,
                                       AppDispatcher app_dispatch, app::AppHandle& app,
                                       ChannelPlugin& channel_plugin, std::ostream& err)
    : access_(access),
      find_plugin_(std::move(find_plugin)),
      app_dispatch_(std::move(app_dispatch)),
      app_(app),
      channel_plugin_(channel_plugin),
      wrong_keys_(err) {}

bool PageCallDispatcher::key_matches(std::string_view key, std::string_view expected) {
  // Compared without an early exit, so the time taken says nothing about the key.
  if (expected.empty() || key.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    diff |= static_cast<unsigned char>(key[i] ^ expected[i]);
  }
  return diff == 0;
}

void PageCallDispatcher::dispatch_page_call(PageCall call) {
  if (!key_matches(call.page_key, call.document_key)) {
    wrong_keys_.dropped(call.command, call.page_key);
    if (call.dropped) call.dropped();
    return;
  }

  acl::CallOrigin origin = access_.call_origin(call.page_url);
  // A frame of another origin inside the page may have been handed the key: it gets no
  // command, and its body is never read.
  if (!access_.holds_grants(origin, call.window_label, call.webview_label)) {
    call.resolver.reject(acl::not_allowed_text(call.command));
    return;
  }

  if (call.read_body) {
    auto body = call.read_body();
    call.read_body = nullptr;
    if (!body) {
      if (call.refuse) call.refuse(body.error());
      return;
    }
    call.body = std::move(body).value();
  }

  auto admitted = access_.check(call.command, call.window_label, call.webview_label, origin);

  CommandCall command;
  command.command = call.command;
  command.args = std::move(call.body);
  command.headers = std::move(call.headers);
  command.page_url = std::move(call.page_url);
  command.origin = std::move(origin);
  command.window_label = std::move(call.window_label);
  command.webview_label = std::move(call.webview_label);
  command.resolver = call.resolver;
  command.page = std::move(call.page);

  // A plug-in command: "plugin:<name>|<command>", pieces after a second "|" ignored.
  const std::string_view name = call.command;
  const bool is_plugin = name.starts_with("plugin:");
  std::string plugin_name;
  std::string plugin_command;
  if (is_plugin) {
    std::string_view rest = name.substr(7);
    const auto bar = rest.find('|');
    plugin_name = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
      std::string_view after = rest.substr(bar + 1);
      plugin_command = std::string(after.substr(0, after.find('|')));
    }
  }

  if (!admitted) {
    call.resolver.reject(admitted.error());
    return;
  }
  if (admitted->has_value()) command.grants = std::move(**admitted);

  if (is_plugin) {
    app::Plugin* plugin = plugin_name == channel_plugin_.name()
                              ? static_cast<app::Plugin*>(&channel_plugin_)
                              : (find_plugin_ ? find_plugin_(plugin_name) : nullptr);
    if (!plugin) {
      call.resolver.reject("plugin " + plugin_name + " not found");
      return;
    }
    command.command = plugin_command;
    const bool handled = plugin->handle(command, app_);
    if (!handled) call.resolver.reject("Command " + plugin_command + " not found");
    return;
  }

  // The dispatcher takes the call whole; the bridge keeps its own copy of the resolver to
  // answer a call it declines.
  const std::string whole = command.command;
  if (!app_dispatch_ || !app_dispatch_(command)) {
    call.resolver.reject("Command " + whole + " not found");
  }
}

}  // namespace wendro::ipc
