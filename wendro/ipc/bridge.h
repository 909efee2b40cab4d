// The page bridge's native side: the "ipc" URL scheme and the script-message handlers of
// each web view, both ending in one dispatcher that checks and routes page calls.
//
// Use, on the main thread:
//
//   ipc::Bridge bridge(access, find_plugin, dispatch_command, queue, app);
//   bridge.register_scheme(context);                 // once per web context
//   bridge.attach(view, "main", "main");             // for every web view
//   bridge.document_committed(view);                 // whenever its load is committed
//
// Each committed document of a web view is a new bridge document: its page key is the one
// that the page's relay registers first (only a document whose origin holds grants may
// register one), its answers go to it alone, and what it left (stored answers, requests
// kept waiting) goes when the next document is committed. The message handlers live in the
// relay's own script world (page::kBridgeWorld), which only the relay script reaches.
//
// Calls arrive on the main thread. A call's page key is compared with its document's before
// anything else acts on it (a wrong key: the call is dropped unanswered, and `err` is told
// within bounds), then the calling origin must hold grants, then the body is read, the
// access check decides, and the call goes to its plug-in ("plugin:<name>|<command>") or to
// the application's dispatcher. Answers may come from any thread through the call's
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
#include "wendro/core/result.h"
#include "wendro/host/plugin.h"
#include "wendro/ipc/page_call_dispatcher.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/runtime/main_queue.h"

namespace wendro::ipc {

class Bridge {
 public:
  Bridge(const acl::AccessControl& access, PluginLookup find_plugin, AppDispatcher app_dispatch,
         runtime::MainQueue& queue, app::AppHandle& app, std::ostream& err = std::cerr);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Serves the "ipc" scheme on `context`, registered as secure and CORS-enabled.
  void register_scheme(WebKitWebContext* context);

  // Registers the call and key handlers in the relay's world of the view's content manager
  // and takes the view's requests on the scheme. Fails when the content manager already
  // has such handlers.
  Status attach(WebKitWebView* view, std::string window_label, std::string webview_label);
  // Undoes attach; pending scheme requests of the view are released unanswered.
  void detach(WebKitWebView* view);

  // A new document was committed in `view` (its address is the view's address now): the
  // previous document's key, stored answers and waiting requests go.
  void document_committed(WebKitWebView* view);

  // The page's script road of an attached view, whichever document it shows (none when
  // the view is not attached). It stores no answers.
  std::shared_ptr<PageSink> page_sink(WebKitWebView* view) const;

  // The stored answers of the view's current document (none when the view is not attached).
  std::shared_ptr<PendingPayloads> payloads(WebKitWebView* view) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wendro::ipc
