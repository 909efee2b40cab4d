// The one entry of every page call, whichever road it came by.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "wendro/acl/access_control.h"
#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/host/plugin.h"
#include "wendro/ipc/channel_plugin.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/wrong_key_log.h"

namespace wendro::ipc {

// A call as a road hands it in, before any check.
struct PageCall {
  std::string command;       // the whole name as the page sent it
  std::string page_key;      // the key the call carries
  std::string document_key;  // the key of the web view's current document (empty: none)
  std::string page_url;      // the calling page's URL (empty when it has none)
  Headers headers;
  // The body. When `read_body` is set, the body is read through it, and only after the
  // page key has been found right and the calling origin holds grants; its failure text
  // goes to `refuse`.
  Body body = nlohmann::json::object();
  std::function<Result<Body>()> read_body;
  std::function<void(std::string)> refuse;
  // Told when the call is dropped for a wrong page key (it is then never answered).
  std::function<void()> dropped;
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<PageSink> page;  // the calling page's script road
  Resolver resolver;               // answers the page on the call's own road
};

using PluginLookup = std::function<app::Plugin*(std::string_view name)>;
using AppDispatcher = std::function<bool(CommandCall&)>;

// Runs on the main thread, in this order: the page key (a call whose key is not its
// document's is dropped without an answer, and `err` is told within WrongKeyLog's bounds),
// the calling origin (one that holds no grants is refused as not allowed, whatever the
// command), the body, the access check, routing.
class PageCallDispatcher {
 public:
  PageCallDispatcher(const acl::AccessControl& access, PluginLookup find_plugin,
                     AppDispatcher app_dispatch, app::AppHandle& app, ChannelPlugin& channel_plugin,
                     std::ostream& err);

  void dispatch_page_call(PageCall call);

  // Whether `key` is `expected`; an empty expected key matches nothing. Takes the same
  // time for every key of the expected length.
  static bool key_matches(std::string_view key, std::string_view expected);

 private:
  const acl::AccessControl& access_;
  PluginLookup find_plugin_;
  AppDispatcher app_dispatch_;
  app::AppHandle& app_;
  ChannelPlugin& channel_plugin_;
  WrongKeyLog wrong_keys_;
};

}  // namespace wendro::ipc
