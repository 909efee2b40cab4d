/*
 * Drives a real WebKitGTK view in an offscreen window and turns its asynchronous callbacks into
 * blocking calls. Loading, evaluating and calling each start an operation, then run the default
 * GLib main context until a callback sets a flag on the caller's stack. The same loop delivers
 * page messages and scheme requests, which reach the test's functions through heap records that
 * the harness owns. GTK must be initialised before a harness is built, and user scripts affect
 * only documents loaded after they were added.
 */
#include "tests/support/web_view_harness.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace wendro::test {
namespace {

// The capture script below spells this name out in its own text, so the two must be changed
// together.
constexpr const char* kConsoleHandler = "__wendro_test_console__";

// Forwards every console call to the harness before the page's own scripts run.
constexpr const char* kConsoleCapture = R"JS((function () {
  const handler = window.webkit.messageHandlers.__wendro_test_console__;
  const show = (a) => {
    if (typeof a === 'string') return a;
    if (a instanceof Error) return String(a);
    try {
      const j = JSON.stringify(a);
      return j === undefined ? String(a) : j;
    } catch (_) {
      return String(a);
    }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      try {
        handler.postMessage(JSON.stringify({ level, text: args.map(show).join(' ') }));
      } catch (_) {}
      return original.apply(console, args);
    };
  }
})();)JS";

// Strings come out as they are, without quotes, and other values as JSON: the string "a" gives a,
// while an object gives {"k":1}. The console handler relies on this, since its page script posts
// an already serialised string that is parsed again here. Undefined, or a value with no JSON text,
// gives "null".
std::string value_to_text(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    GCharPtr s(jsc_value_to_string(value));
    return s ? s.get() : "";
  }
  if (jsc_value_is_undefined(value)) return "null";
  GCharPtr s(jsc_value_to_json(value, 0));
  return s ? s.get() : "null";
}

// Undefined has no JSON form and becomes null. Parsing runs with exceptions off, so text that does
// not parse comes back as an error result instead of a throw.
Result<nlohmann::json> value_to_json(JSCValue* value) {
  if (jsc_value_is_undefined(value)) return nlohmann::json(nullptr);
  GCharPtr s(jsc_value_to_json(value, 0));
  if (!s) return nlohmann::json(nullptr);
  auto parsed = nlohmann::json::parse(s.get(), nullptr, false);
  if (parsed.is_discarded()) return make_error(std::string("result is not JSON: ") + s.get());
  return parsed;
}

// Lives on the stack of the waiting function, which therefore must not return while WebKit can
// still call back.
struct PendingResult {
  bool done = false;
  GObjectPtr<JSCValue> value;
  std::string error;
};

using FinishJavaScript = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// The completion of an evaluation or a call: stores the value or the error in the
// PendingResult passed as user data.
template <FinishJavaScript Finish>
void store_result(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<PendingResult*>(data);
  GError* error = nullptr;
  // The finish call hands over a reference to the value, so it is adopted rather than referenced
  // again. After an error `value` stays empty, which is why the callers look at `error` first.
  JSCValue* value = Finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    p->error = error->message;
    g_error_free(error);
  } else {
    p->value = GObjectPtr<JSCValue>::adopt(value);
  }
  // Set last, after the result is in place, because the waiting loop tests only this flag.
  p->done = true;
}

}  // namespace

// Passed to GLib and WebKit as user data by its raw address. Each record is held by a unique_ptr,
// so growth of the list that owns them does not move it. A record has either `on_message` or
// `on_request` set, depending on which registration made it.
struct WebViewHarness::Handler {
  WebViewHarness* owner = nullptr;
  std::function<void(const std::string&)> on_message;
  std::function<void(WebKitURISchemeRequest*)> on_request;
};

Status WebViewHarness::init_gtk() {
  // The static makes GTK start once per process; later calls report the first outcome again.
  static const bool ok = gtk_init_check(nullptr, nullptr);
  if (!ok) return make_error("GTK could not open a display (run the tests under xvfb-run -a)");
  return {};
}

WebViewHarness::WebViewHarness() {
  // An ephemeral context keeps its website data in memory, so cookies or storage of one harness do
  // not leak into the next.
  context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Both properties can be given only at construction, hence g_object_new. The new view has a
  // floating reference that the window takes over when the view is added to it, so `view_` is
  // valid only as long as the window.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", manager_.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  // Installed in the constructor so that the first document is already captured. Text that does
  // not parse is not an object either, and is ignored.
  add_message_handler(kConsoleHandler, [this](const std::string& text) {
    auto entry = nlohmann::json::parse(text, nullptr, false);
    if (entry.is_object()) {
      console_.push_back({entry.value("level", ""), entry.value("text", "")});
    }
  });
  add_user_script(kConsoleCapture);
}

WebViewHarness::~WebViewHarness() {
  // Detach the signal handlers before the Handler records go.
  g_signal_handlers_disconnect_matched(manager_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(&on_script_message), nullptr);
  // Destroying the window also releases the view inside it.
  if (window_) gtk_widget_destroy(window_);
  // Let the web process see the view go.
  pump(10);
}

// The copy supplies the terminating zero that a string_view need not have. The script runs in the
// top frame only, not in nested frames, and the null lists put no limit on the page addresses. The
// manager keeps its own reference, so ours is released at once.
void WebViewHarness::add_user_script(std::string_view source) {
  std::string text(source);
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_.get(), script);
  webkit_user_script_unref(script);
}

// Same injection as add_user_script, but in a named script world: the script shares the document
// with the page and not its global variables. A message handler it posts to must be registered for
// the same world.
void WebViewHarness::add_user_script_in_world(std::string_view source, const std::string& world) {
  std::string text(source);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_.get(), script);
  webkit_user_script_unref(script);
}

void WebViewHarness::add_message_handler(const std::string& name,
                                         std::function<void(const std::string&)> on_message) {
  add_message_handler_in_world(name, "", std::move(on_message));
}

void WebViewHarness::add_message_handler_in_world(
    const std::string& name, const std::string& world,
    std::function<void(const std::string&)> on_message) {
  auto handler = std::make_unique<Handler>();
  handler->owner = this;
  handler->on_message = std::move(on_message);
  // The part after "::" limits the connection to messages for this handler name, so one callback
  // function can serve all names, with the record telling them apart.
  const std::string signal = "script-message-received::" + name;
  // Connected before the name is registered, so no message can arrive while nobody listens.
  g_signal_connect(manager_.get(), signal.c_str(), G_CALLBACK(&on_script_message), handler.get());
  if (world.empty()) {
    webkit_user_content_manager_register_script_message_handler(manager_.get(), name.c_str());
  } else {
    webkit_user_content_manager_register_script_message_handler_in_world(
        manager_.get(), name.c_str(), world.c_str());
  }
  // The move keeps the record at the address given to the signal above; dropping it earlier would
  // leave the signal with a dangling pointer.
  handlers_.push_back(std::move(handler));
}

void WebViewHarness::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* handler = static_cast<Handler*>(data);
  handler->on_message(value_to_text(webkit_javascript_result_get_js_value(result)));
}

// Registers the scheme as secure, so that secure pages may load from it, and as CORS enabled, so
// that pages of other origins may request it if the answer allows them. The null destroy function
// leaves the record's ownership with the harness. With this raw form the test's function has to
// finish the request itself, and may do so later.
void WebViewHarness::register_raw_scheme(const std::string& scheme,
                                         std::function<void(WebKitURISchemeRequest*)> handler) {
  auto record = std::make_unique<Handler>();
  record->owner = this;
  record->on_request = std::move(handler);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &on_scheme_request,
                                         record.get(), nullptr);
  handlers_.push_back(std::move(record));
}

// Builds on the raw form: the request is read in full, the handler runs and the answer is sent
// within one callback, so a slow handler holds up the main loop.
void WebViewHarness::register_scheme(const std::string& scheme,
                                     std::function<SchemeResponse(const SchemeRequest&)> handler) {
  register_raw_scheme(scheme, [handler = std::move(handler)](WebKitURISchemeRequest* request) {
    finish_request(request, handler(read_request(request)));
  });
}

void WebViewHarness::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Handler*>(data)->on_request(request);
}

SchemeRequest WebViewHarness::read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  out.path = webkit_uri_scheme_request_get_path(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string key(name);
      // Header names ignore case, so they are stored in lower case: "Content-Type" is found as
      // "content-type". Of headers with the same name the last one stays.
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      out.headers[key] = value;
    }
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[4096];
    // Reads until the end of the stream (0) or an error (negative); after an error the part read
    // so far is kept. The reads block the main loop.
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      out.body.append(buf, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
  }
  return out;
}

void WebViewHarness::finish_request(WebKitURISchemeRequest* request,
                                    const SchemeResponse& response) {
  // Copies the body, so WebKit can read the stream after `response` has gone.
  GBytesPtr bytes(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_allow_origin = false;
  for (const auto& [name, value] : response.headers) {
    // A handler that sets this header itself, in whatever letter case, keeps its value; otherwise
    // every origin is allowed, so test pages can read the answer.
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) {
      has_allow_origin = true;
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!has_allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // Replaces rather than appends, so `content_type` wins over a Content-Type among the response's
  // own headers and the header appears once.
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  // Takes ownership of the header set.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Loads in one of three ways. An empty base loads the HTML without an address; a base starting
// with "data:", or empty HTML, loads the base itself as an address; otherwise the HTML is loaded
// as if it came from the base. Returns when the load has finished or failed, or after 20 seconds.
Status WebViewHarness::load_html(std::string_view html, std::string_view base_uri) {
  struct LoadState {
    bool finished = false;
    std::string error;
  } state;
  auto on_changed = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<LoadState*>(data)->finished = true;
  };
  auto on_failed =
      +[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) -> gboolean {
    static_cast<LoadState*>(data)->error = error ? error->message : "load failed";
    // FALSE lets WebKit go on with its own handling of the failure. The load still reports
    // "finished" afterwards, which ends the wait.
    return FALSE;
  };
  gulong changed = g_signal_connect(view_, "load-changed", G_CALLBACK(on_changed), &state);
  gulong failed = g_signal_connect(view_, "load-failed", G_CALLBACK(on_failed), &state);
  std::string text(html);
  std::string base(base_uri);
  if (base.empty()) {
    webkit_web_view_load_html(view_, text.c_str(), nullptr);
  } else if (base.rfind("data:", 0) == 0 || html.empty()) {
    webkit_web_view_load_uri(view_, base.c_str());
  } else {
    webkit_web_view_load_html(view_, text.c_str(), base.c_str());
  }
  bool finished = wait_until([&] { return state.finished; }, 20000);
  // Both handlers point at `state` on this stack frame, so they are disconnected before any
  // return.
  g_signal_handler_disconnect(view_, changed);
  g_signal_handler_disconnect(view_, failed);
  // Tested before `finished`, because a failed load finishes too and would otherwise count as a
  // success.
  if (!state.error.empty()) return make_error("load failed: " + state.error);
  if (!finished) return make_error("load timed out");
  return {};
}

// The empty HTML is what makes load_html treat the second argument as an address to load.
Status WebViewHarness::load_uri(std::string_view uri) {
  return load_html("", uri);
}

// Gives the value of the script's last statement as JSON. A promise is not awaited here;
// call_async does that.
Result<nlohmann::json> WebViewHarness::evaluate(std::string_view script, int timeout_ms) {
  PendingResult pending;
  auto on_done = store_result<webkit_web_view_evaluate_javascript_finish>;
  std::string text(script);
  webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()),
                                      nullptr, nullptr, nullptr, on_done, &pending);
  if (!wait_until([&] { return pending.done; }, timeout_ms)) {
    // The callback still refers to `pending`: give WebKit time to complete the call so it
    // does not write into a dead frame.
    wait_until([&] { return pending.done; }, 60000);
    // Reported even if the result came in during the extra wait, so `timeout_ms` stays the limit
    // for success.
    return make_error("evaluation timed out");
  }
  if (!pending.error.empty()) return make_error(pending.error);
  return value_to_json(pending.value.get());
}

// Runs `body` as the body of an async function, so it needs a `return` to give a value, and a
// returned promise is awaited. Each argument becomes a constant in front of it: {"n": 3} adds
// "const n = 3;". The names must therefore be valid JavaScript identifiers that the body does not
// declare again at its top level.
Result<nlohmann::json> WebViewHarness::call_async(std::string_view body, const nlohmann::json& args,
                                                  int timeout_ms) {
  std::string text;
  for (const auto& [name, value] : args.items()) {
    text += "const " + name + " = " + value.dump() + ";\n";
  }
  text += body;
  PendingResult pending;
  auto on_done = store_result<webkit_web_view_call_async_javascript_function_finish>;
  webkit_web_view_call_async_javascript_function(view_, text.c_str(),
                                                 static_cast<gssize>(text.size()), nullptr, nullptr,
                                                 nullptr, nullptr, on_done, &pending);
  if (!wait_until([&] { return pending.done; }, timeout_ms)) {
    // The callback writes into `pending` here as well, hence the same extra wait as in evaluate.
    wait_until([&] { return pending.done; }, 60000);
    return make_error("call timed out");
  }
  if (!pending.error.empty()) return make_error(pending.error);
  return value_to_json(pending.value.get());
}

// Tests `done` before the clock, so a condition that already holds succeeds even with a timeout of
// 0. The deadline is checked only between iterations, so a slow callback can overrun it. The
// iteration does not block; otherwise a quiet main context could hold the loop past the deadline.
bool WebViewHarness::wait_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Run whatever is ready; sleep briefly in poll when nothing is.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// The condition never holds, so this runs the main loop for the whole time given.
void WebViewHarness::pump(int ms) {
  wait_until([] { return false; }, ms);
}

// Returns copies, so messages that arrive later do not disturb the result.
std::vector<ConsoleEntry> WebViewHarness::console_with_level(std::string_view level) const {
  std::vector<ConsoleEntry> out;
  for (const auto& e : console_) {
    if (e.level == level) out.push_back(e);
  }
  return out;
}

}  // namespace wendro::test
