// The page bridge's native side: the "ipc" URL scheme and the "ipc" script-message handler
// of each web view, both ending in one dispatcher that checks and routes page calls.
//
// Use, on the main thread:
//
//   ipc::Bridge bridge(page_key, access, find_plugin, dispatch_command, queue, app);
//   bridge.register_scheme(context);                 // once per web context
//   bridge.attach(view, "main", "main");             // for every web view
//
// Calls arrive on the main thread. A call's page key is compared before anything else
// acts on it (a wrong key: the call is dropped unanswered, one line goes to `err`), then
// the access check decides, and the call goes to its plug-in ("plugin:<name>|<command>")
// or to the application's dispatcher. Answers may come from any thread through the call's
// resolver; everything for one web view (answers, channel messages, other scripts handed to
// its page sink) goes through that view's MainLane and reaches the page in the order it was
// produced: as the scheme request's answer, or as scripts evaluated in the page. What is
// produced on the main thread with nothing of the view waiting is delivered at once.
//
// A web view detaches itself when it is destroyed; scripts queued for it are then dropped.
// Each attached web view needs a content manager of its own: a script message names no
// sender, so the view is known by the content manager that received it.
// The access control, the plug-ins, the queue and the application handle must outlive the
// Bridge; the queue must also outlive every page channel that a command still holds.
#pragma once

#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "wendro/acl/access_control.h"
#include "wendro/app/plugin.h"
#include "wendro/core/result.h"
#include "wendro/ipc/page_call_dispatcher.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/runtime/main_queue.h"

namespace wendro::ipc {

class Bridge {
 public:
  Bridge(std::string page_key, const acl::AccessControl& access, PluginLookup find_plugin,
         AppDispatcher app_dispatch, runtime::MainQueue& queue, app::AppHandle& app,
         std::ostream& err = std::cerr);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Serves the "ipc" scheme on `context`, registered as secure and CORS-enabled.
  void register_scheme(WebKitWebContext* context);

  // Registers the "ipc" script-message handler on the view's content manager and takes
  // the view's requests on the scheme. Fails when the content manager already has an
  // "ipc" handler.
  Status attach(WebKitWebView* view, std::string window_label, std::string webview_label);
  // Undoes attach; pending scheme requests of the view are released unanswered.
  void detach(WebKitWebView* view);

  // The page's script road of an attached view (none when the view is not attached).
  std::shared_ptr<PageSink> page_sink(WebKitWebView* view) const;

  // Channel payloads waiting to be fetched by pages.
  PendingPayloads& payloads();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wendro::ipc
