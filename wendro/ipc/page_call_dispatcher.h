// The one entry of every page call, whichever road it came by.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "wendro/acl/access_control.h"
#include "wendro/app/plugin.h"
#include "wendro/core/result.h"
#include "wendro/ipc/channel_plugin.h"
#include "wendro/ipc/command_call.h"
#include "wendro/ipc/page_sink.h"

namespace wendro::ipc {

// A call as a road hands it in, before any check.
struct PageCall {
  std::string command;   // the whole name as the page sent it
  std::string page_key;  // the key the call carries
  std::string page_url;  // the calling page's URL (empty when it has none)
  Headers headers;
  // The body. When `read_body` is set, the body is read through it, and only after the
  // page key has been found right; its failure text goes to `refuse`.
  Body body = nlohmann::json::object();
  std::function<Result<Body>()> read_body;
  std::function<void(std::string)> refuse;
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<PageSink> page;  // the calling page's script road
  Resolver resolver;               // answers the page on the call's own road
};

using PluginLookup = std::function<app::Plugin*(std::string_view name)>;
using AppDispatcher = std::function<bool(CommandCall&)>;

// Runs on the main thread: origin, page key, access check, routing. A call with a wrong
// page key is dropped without an answer and one line goes to `err`.
class PageCallDispatcher {
 public:
  PageCallDispatcher(std::string page_key, const acl::AccessControl& access,
                     PluginLookup find_plugin, AppDispatcher app_dispatch, app::AppHandle& app,
                     ChannelPlugin& channel_plugin, std::ostream& err);

  void dispatch_page_call(PageCall call);

 private:
  bool key_matches(std::string_view key) const;

  std::string page_key_;
  const acl::AccessControl& access_;
  PluginLookup find_plugin_;
  AppDispatcher app_dispatch_;
  app::AppHandle& app_;
  ChannelPlugin& channel_plugin_;
  std::ostream& err_;
};

}  // namespace wendro::ipc
