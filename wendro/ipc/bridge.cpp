#include "wendro/ipc/bridge.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "wendro/core/handle.h"
#include "wendro/ipc/answer_batcher.h"
#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/body_buffer.h"
#include "wendro/ipc/ipc_limits.h"
#include "wendro/ipc/page_json.h"
#include "wendro/ipc/scheme_request.h"
#include "wendro/ipc/scheme_response.h"
#include "wendro/ipc/script_answer.h"
#include "wendro/ipc/script_message.h"
#include "wendro/page/page_key.h"
#include "wendro/page/page_scripts.h"
#include "wendro/runtime/main_lane.h"

namespace wendro::ipc {

namespace {

constexpr const char* kIpc = "ipc";
const std::string kWorld(page::kBridgeWorld);
const std::string kCallHandler(page::kCallHandler);
const std::string kKeyHandler(page::kKeyHandler);

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  add_cors_headers(response);
  // The body is handed over, not copied.
  auto* owned = new ResponseBody(std::move(response.body));
  const std::string_view view = body_view(*owned);
  const auto size = view.size();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      view.data(), size, [](gpointer p) { delete static_cast<ResponseBody*>(p); }, owned));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

SchemeRequest read_request_head(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value))
      out.headers.emplace_back(name, value);
  }
  return out;
}

// Reads the request's body. Only for a request whose page key is its document's and whose
// origin holds grants: WebKit (2.50) brings the UI process down as soon as the body of a
// request carrying a Blob or a File is asked for, and nothing that the request shows before
// that (method, headers) tells such a body apart from bytes. Reading stops once more than
// `limit` bytes are held, and a body that cannot be held whole is cut short; the JSON
// reader refuses both.
void read_request_body(WebKitURISchemeRequest* request, BodyBuffer& out, std::size_t limit) {
  auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return;
  // Each read fills the room the buffer has (never more than one byte past the limit);
  // when little room is left the buffer grows by doubling, so a short body costs one small
  // block.
  constexpr std::size_t kMinRead = 1024;
  while (out.size() <= limit) {
    if (!out.prepare(std::max(out.room(), kMinRead))) break;
    const std::size_t left = limit - out.size();
    const std::size_t count = std::min(out.room(), left == SIZE_MAX ? left : left + 1);
    const gssize n = g_input_stream_read(body.get(), out.data_end(), count, nullptr, nullptr);
    if (n <= 0) break;
    out.commit(static_cast<std::size_t>(n));
  }
}

}  // namespace
// Everything below runs on the main thread, except the sinks' evaluate and answer and the
// resolvers' answer functions, which only queue work for it.
struct Bridge::State : std::enable_shared_from_this<Bridge::State> {
  State(const acl::AccessControl& access, PluginLookup find_plugin, AppDispatcher app_dispatch,
        runtime::MainQueue& queue, app::AppHandle& app, std::ostream& err)
      : access(access),
        queue(queue),
        dispatcher(access, std::move(find_plugin), std::move(app_dispatch), app, channel_plugin,
                   err) {}

  struct ViewSink;
  struct DocumentSink;
  // One committed document of a view, as the bridge knows it.
  struct Document {
    std::uint64_t serial = 0;
    std::string key;  // registered by the page's relay; empty until then
    std::string url;  // the view's address when the document was committed
    bool granted = false;
    std::shared_ptr<DocumentSink> sink;  // where the document's answers go
  };
  struct Attachment {
    WebKitWebView* view = nullptr;
    std::uint64_t serial = 0;
    std::string window_label;
    std::string webview_label;
    GObjectPtr<WebKitUserContentManager> manager;
    gulong message_handler = 0;
    gulong key_handler = 0;
    gulong destroy_handler = 0;
    std::shared_ptr<ViewSink> sink;
    Document document;
    std::deque<std::uint64_t> wrong_key_requests;  // oldest first
  };
  struct PendingRequest {
    GObjectPtr<WebKitURISchemeRequest> request;
    WebKitWebView* view = nullptr;
  };

  const acl::AccessControl& access;
  runtime::MainQueue& queue;
  ChannelPlugin channel_plugin;
  PageCallDispatcher dispatcher;
  std::map<WebKitWebView*, std::unique_ptr<Attachment>> views;
  std::map<std::uint64_t, PendingRequest> requests;  // scheme requests awaiting an answer
  // Page JSON (script messages, request bodies) is read on the main thread by this reader,
  // which keeps its buffers from call to call.
  PageJsonReader json_reader;
  // WebKit converts script messages' values and the results of evaluated scripts in a
  // JavaScript context of its own, but keeps no wrapper object for it: while nobody holds
  // one, a wrapper is built and torn down for every message and every evaluated script,
  // about a tenth of the main thread's work for a small call. The bridge holds the wrapper
  // of the context the last message came in; a context WebKit has since replaced is let go.
  GObjectPtr<JSCContext> value_context;
  // The last Origin of a scheme call that was a valid URL.
  std::string valid_origin;
  std::uint64_t next_serial = 1;
  std::uint64_t next_request = 1;
  std::uint64_t next_document = 1;

  Attachment* find_view(WebKitWebView* view) {
    auto it = views.find(view);
    return it == views.end() ? nullptr : it->second.get();
  }

  void hold_value_context(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    if (context != value_context.get()) value_context = GObjectPtr<JSCContext>::share(context);
  }
  void on_scheme_request(WebKitURISchemeRequest* request);
  // `padded_text` is followed by kBodyPadding readable bytes (read in place).
  void on_script_message(Attachment& view, std::string_view padded_text);
  void on_key(Attachment& view, std::string_view key);
  void new_document(Attachment& view);
  void hold_wrong_key_request(WebKitWebView* view, std::uint64_t id);
  void end_request(std::uint64_t id);
  void detach(WebKitWebView* view);
};

// Everything that reaches one attached view (evaluated scripts and scheme answers) goes
// through its lane, so it arrives in the order it was produced, from whichever thread; on
// the main thread with nothing waiting ahead it is delivered at once. Answers to script
// messages go through the view's AnswerBatcher. Scripts are evaluated only while the view
// is still attached and, for a document's scripts, while it still shows that document.
struct Bridge::State::ViewSink : PageSink, std::enable_shared_from_this<ViewSink> {
  ViewSink(std::weak_ptr<State> state, runtime::MainQueue& queue, WebKitWebView* view,
           std::uint64_t serial)
      : state(std::move(state)),
        lane(queue),
        view(view),
        serial(serial),
        batcher([this](std::string script) { evaluate_now(script); },
                [this] { schedule_end_of_turn(); }, [] { return g_get_monotonic_time(); }) {
    no_store.close();
  }

  // Whichever document the view shows.
  void evaluate(std::string script) override { evaluate_in(0, std::move(script)); }
  PendingPayloads& payloads() override { return no_store; }

  // Document 0: whichever document the view shows.
  void evaluate_in(std::uint64_t document, std::string script) {
    lane.run([weak = weak_from_this(), document, script = std::move(script)] {
      auto self = weak.lock();
      if (!self || !self->showing(document)) return;
      self->batcher.flush();
      self->evaluate_now(script);
    });
  }
  void answer_in(std::uint64_t document, std::string script) {
    lane.run([weak = weak_from_this(), document, script = std::move(script)]() mutable {
      auto self = weak.lock();
      if (self && self->showing(document)) self->batcher.answer(std::move(script));
    });
  }

  bool showing(std::uint64_t document) const {
    auto s = state.lock();
    if (!s) return false;
    Attachment* a = s->find_view(view);
    return a && a->serial == serial && (document == 0 || a->document.serial == document);
  }
  void evaluate_now(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Ends the batcher's turn once the main loop has nothing more urgent to do.
  void schedule_end_of_turn() {
    using Weak = std::weak_ptr<ViewSink>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<Weak*>(data)->lock(); self && self->showing(0)) {
            self->batcher.end_turn();
          }
          return G_SOURCE_REMOVE;
        },
        new Weak(weak_from_this()), [](gpointer data) { delete static_cast<Weak*>(data); });
  }

  std::weak_ptr<State> state;
  runtime::MainLane lane;
  WebKitWebView* view;
  std::uint64_t serial;
  AnswerBatcher batcher;
  PendingPayloads no_store;  // closed: scripts for whichever document store nothing
};

// The script road of one document: its answers and channel messages, and its stored
// answers. What comes for it after the view has moved on is dropped.
struct Bridge::State::DocumentSink : PageSink {
  DocumentSink(std::shared_ptr<ViewSink> view, std::uint64_t document)
      : view(std::move(view)), document(document), store(std::make_shared<PendingPayloads>()) {}

  void evaluate(std::string script) override { view->evaluate_in(document, std::move(script)); }
  void answer(std::string script) { view->answer_in(document, std::move(script)); }
  PendingPayloads& payloads() override { return *store; }

  const std::shared_ptr<ViewSink> view;
  const std::uint64_t document;
  const std::shared_ptr<PendingPayloads> store;
};

void Bridge::State::new_document(Attachment& a) {
  if (a.document.sink) a.document.sink->store->close();
  // Answers gathered for the old document must not reach the new one.
  a.sink->batcher.discard();
  while (!a.wrong_key_requests.empty()) {
    end_request(a.wrong_key_requests.front());
    a.wrong_key_requests.pop_front();
  }
  Document d;
  d.serial = next_document++;
  const char* uri = webkit_web_view_get_uri(a.view);
  d.url = uri ? uri : "";
  d.granted = access.holds_grants(access.call_origin(d.url), a.window_label, a.webview_label);
  d.sink = std::make_shared<DocumentSink>(a.sink, d.serial);
  a.document = std::move(d);
}

void Bridge::State::on_key(Attachment& a, std::string_view key) {
  // The first key of a document whose origin holds grants counts.
  Document& d = a.document;
  if (!d.granted || !d.key.empty() || !page::is_page_key(key)) return;
  d.key = key;
}

void Bridge::State::end_request(std::uint64_t id) {
  auto it = requests.find(id);
  if (it == requests.end()) return;
  auto pending = std::move(it->second);
  requests.erase(it);
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "page call dropped");
  webkit_uri_scheme_request_finish_error(pending.request.get(), error);
  g_error_free(error);
}

void Bridge::State::hold_wrong_key_request(WebKitWebView* view, std::uint64_t id) {
  Attachment* a = find_view(view);
  if (!a) return;
  a->wrong_key_requests.push_back(id);
  while (a->wrong_key_requests.size() > kMaxWaitingWrongKeyRequests) {
    end_request(a->wrong_key_requests.front());
    a->wrong_key_requests.pop_front();
  }
}

void Bridge::State::on_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest head_request = read_request_head(request);
  if (head_request.method == "OPTIONS") return finish_request(request, options_response());
  if (head_request.method != "POST") {
    return finish_request(request, text_response(405, kMethodNotAllowed));
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Attachment* attachment = view ? find_view(view) : nullptr;
  if (!attachment) return finish_request(request, text_response(500, kNoWebView));

  auto head = parse_scheme_call(std::move(head_request), valid_origin);
  if (!head) return finish_request(request, text_response(500, head.error()));
  if (head->origin != valid_origin) valid_origin = head->origin;

  // The request waits here for its answer; one dropped for a wrong key waits until it is
  // among the oldest of too many, or its document goes.
  const std::uint64_t id = next_request++;
  requests.emplace(id, PendingRequest{GObjectPtr<WebKitURISchemeRequest>::share(request), view});
  std::weak_ptr<State> weak = weak_from_this();
  auto complete = [weak, id](SchemeResponse response) {
    auto s = weak.lock();
    if (!s) return;
    auto it = s->requests.find(id);
    if (it == s->requests.end()) return;
    auto pending = std::move(it->second);
    s->requests.erase(it);
    finish_request(pending.request.get(), std::move(response));
  };

  const Document& document = attachment->document;
  PageCall call;
  call.command = std::move(head->command);
  call.page_key = std::move(head->page_key);
  call.document_key = document.key;
  call.page_url = std::move(head->origin);
  call.headers = std::move(head->headers);
  // Called by the dispatcher, on this thread, only after the page key and the origin have
  // passed (and while this call runs, so the reader is still there).
  call.read_body = [request, kind = head->body_kind, &reader = json_reader] {
    BodyBuffer body;
    // A JSON body longer than the reader takes is read only as far as needed to refuse it.
    read_request_body(request, body,
                      kind == BodyKind::Json ? kMaxPageJsonBytes : static_cast<std::size_t>(-1));
    return parse_scheme_body_in_place(kind, body, reader);
  };
  call.refuse = [complete](std::string text) { complete(text_response(500, text)); };
  call.dropped = [this, view, id] { hold_wrong_key_request(view, id); };
  call.window_label = attachment->window_label;
  call.webview_label = attachment->webview_label;
  call.page = document.sink;
  call.resolver = Resolver([sink = attachment->sink, complete](Answer answer) {
    SchemeResponse response = answer_response(std::move(answer));
    sink->lane.run(
        [complete, response = std::move(response)]() mutable { complete(std::move(response)); });
  });
  dispatcher.dispatch_page_call(std::move(call));
}

void Bridge::State::on_script_message(Attachment& view, std::string_view padded_text) {
  const Document& document = view.document;
  auto message = parse_script_message(padded_text, json_reader, true);
  if (!message) {
    document.sink->evaluate(console_error_script(message.error()));
    return;
  }
  ScriptReplyTo to;
  to.callback = message->callback;
  to.error = message->error;
  to.channel_answers =
      !message->custom_protocol_ipc_blocked && message->cmd != kChannelFetchCommand;

  PageCall call;
  call.command = std::move(message->cmd);
  call.page_key = std::move(message->invoke_key);
  call.document_key = document.key;
  // Only the relay in the document's top frame reaches the handlers: the document's address
  // is the caller's. A page without an address gets an empty URL, which the access check
  // takes as remote.
  call.page_url = document.url;
  call.headers = std::move(message->headers);
  call.body = std::move(message->payload);
  call.window_label = view.window_label;
  call.webview_label = view.webview_label;
  call.page = document.sink;
  call.resolver = Resolver([sink = document.sink, to](Answer answer) {
    sink->answer(answer_script(std::move(answer), to, sink->payloads()));
  });
  dispatcher.dispatch_page_call(std::move(call));
}

void Bridge::State::detach(WebKitWebView* view) {
  auto it = views.find(view);
  if (it == views.end()) return;
  Attachment& a = *it->second;
  if (a.message_handler) g_signal_handler_disconnect(a.manager.get(), a.message_handler);
  if (a.key_handler) g_signal_handler_disconnect(a.manager.get(), a.key_handler);
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      a.manager.get(), kCallHandler.c_str(), kWorld.c_str());
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      a.manager.get(), kKeyHandler.c_str(), kWorld.c_str());
  if (a.destroy_handler) g_signal_handler_disconnect(view, a.destroy_handler);
  if (a.document.sink) a.document.sink->store->close();
  views.erase(it);
  for (auto r = requests.begin(); r != requests.end();) {
    r = r->second.view == view ? requests.erase(r) : std::next(r);
  }
}

Bridge::Bridge(const acl::AccessControl& access, PluginLookup find_plugin,
               AppDispatcher app_dispatch, runtime::MainQueue& queue, app::AppHandle& app,
               std::ostream& err)
    : state_(std::make_shared<State>(access, std::move(find_plugin), std::move(app_dispatch), queue,
                                     app, err)) {}

Bridge::~Bridge() {
  while (!state_->views.empty()) state_->detach(state_->views.begin()->first);
  state_->requests.clear();
}

void Bridge::register_scheme(WebKitWebContext* context) {
  using Weak = std::weak_ptr<State>;
  webkit_web_context_register_uri_scheme(
      context, kIpc,
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto state = static_cast<Weak*>(data)->lock();
        if (!state) return finish_request(request, text_response(500, kNoWebView));
        state->on_scheme_request(request);
      },
      new Weak(state_), [](gpointer data) { delete static_cast<Weak*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpc);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpc);
}

Status Bridge::attach(WebKitWebView* view, std::string window_label, std::string webview_label) {
  if (state_->find_view(view)) return make_error("web view is already attached");
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          manager, kCallHandler.c_str(), kWorld.c_str())) {
    return make_error("the web view's content manager already has an ipc message handler");
  }
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          manager, kKeyHandler.c_str(), kWorld.c_str())) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        manager, kCallHandler.c_str(), kWorld.c_str());
    return make_error("the web view's content manager already has an ipc_key message handler");
  }
  auto a = std::make_unique<State::Attachment>();
  a->view = view;
  a->serial = state_->next_serial++;
  a->window_label = std::move(window_label);
  a->webview_label = std::move(webview_label);
  a->manager = GObjectPtr<WebKitUserContentManager>::share(manager);
  a->sink = std::make_shared<State::ViewSink>(state_, state_->queue, view, a->serial);
  // Until its first commit the view shows no document of ours: no key can be registered.
  a->document.serial = state_->next_document++;
  a->document.sink = std::make_shared<State::DocumentSink>(a->sink, a->document.serial);
  // The handlers' data is the attachment itself; all are disconnected before it goes.
  a->message_handler = g_signal_connect(
      manager, ("script-message-received::" + kCallHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* a = static_cast<State::Attachment*>(data);
        auto state = a->sink->state.lock();
        if (!state) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        state->hold_value_context(value);
        GCharPtr text(jsc_value_to_string(value));
        const std::size_t size = text ? std::strlen(text.get()) : 0;
        // The reader reads the text in place when padding follows it: the text grows by
        // the padding where it lies (a large one by moving pages, not bytes) instead of
        // being copied into a padded buffer.
        auto* grown = static_cast<char*>(g_realloc(text.release(), size + kBodyPadding));
        text.reset(grown);
        std::memset(grown + size, 0, kBodyPadding);
        state->on_script_message(*a, std::string_view(grown, size));
      }),
      a.get());
  a->key_handler = g_signal_connect(
      manager, ("script-message-received::" + kKeyHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* a = static_cast<State::Attachment*>(data);
        auto state = a->sink->state.lock();
        if (!state) return;
        GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
        if (text) state->on_key(*a, text.get());
      }),
      a.get());
  a->destroy_handler =
      g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* a = static_cast<State::Attachment*>(data);
                         if (auto state = a->sink->state.lock())
                           state->detach(WEBKIT_WEB_VIEW(widget));
                       }),
                       a.get());
  state_->views.emplace(view, std::move(a));
  return {};
}

void Bridge::detach(WebKitWebView* view) {
  state_->detach(view);
}

void Bridge::document_committed(WebKitWebView* view) {
  if (auto* a = state_->find_view(view)) state_->new_document(*a);
}

std::shared_ptr<PageSink> Bridge::page_sink(WebKitWebView* view) const {
  auto* a = state_->find_view(view);
  return a ? a->sink : nullptr;
}

std::shared_ptr<PendingPayloads> Bridge::payloads(WebKitWebView* view) const {
  auto* a = state_->find_view(view);
  return a ? a->document.sink->store : nullptr;
}

}  // namespace wendro::ipc
