// A real WebKit web view for tests: loads HTML, injects user scripts, receives script
// messages, serves custom URL schemes and evaluates JavaScript, waiting for the results.
//
// Needs an X display (tests run under `xvfb-run -a`). Everything runs on the test's thread;
// the waits spin a nested main loop until the result arrives or the time limit passes.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/handle.h"
#include "wendro/core/result.h"

namespace wendro::test {

// One console call made by the page, captured by the harness's own script.
struct ConsoleEntry {
  std::string level;  // "log", "info", "warn", "error" or "debug"
  std::string text;   // the arguments as text, joined by single spaces
};

// One request on a custom URL scheme, as the page sent it.
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// The answer a scheme handler gives.
struct SchemeResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class WebViewHarness {
 public:
  // Initialises GTK once per process. Fails when there is no display.
  static Status init_gtk();

  WebViewHarness();
  ~WebViewHarness();
  WebViewHarness(const WebViewHarness&) = delete;
  WebViewHarness& operator=(const WebViewHarness&) = delete;

  // Adds a user script, injected at document start into the top frame only. Scripts run in
  // the order added; the harness's console capture always runs before them.
  void add_user_script(std::string_view source);
  // The same, run in the script world `world` instead of the page's own.
  void add_user_script_in_world(std::string_view source, const std::string& world);

  // Registers a script-message handler (window.webkit.messageHandlers.<name>). Each message
  // reaches `on_message` as text: strings as they are, other values as JSON.
  void add_message_handler(const std::string& name,
                           std::function<void(const std::string&)> on_message);
  // The same, reachable only from scripts of the script world `world`.
  void add_message_handler_in_world(const std::string& name, const std::string& world,
                                    std::function<void(const std::string&)> on_message);

  // Serves `scheme` (registered as secure and CORS-enabled) from `handler`. The response's
  // "Access-Control-Allow-Origin" is "*" unless the handler sets it.
  void register_scheme(const std::string& scheme,
                       std::function<SchemeResponse(const SchemeRequest&)> handler);
  // Like register_scheme, but the test answers (or never answers) the raw request itself.
  void register_raw_scheme(const std::string& scheme,
                           std::function<void(WebKitURISchemeRequest*)> handler);

  // Loads `html` as a document at `base_uri` and waits until the load has finished.
  Status load_html(std::string_view html, std::string_view base_uri = "http://localhost/");
  Status load_uri(std::string_view uri);

  // Evaluates an expression or script and returns its value as JSON (undefined -> null).
  // A thrown exception is an error carrying its message.
  Result<nlohmann::json> evaluate(std::string_view script, int timeout_ms = 15000);

  // Runs `body` as the body of an async function (it may `await` and `return`); each entry of
  // `args` becomes a constant of that name holding the JSON value. Returns the resolved value.
  Result<nlohmann::json> call_async(std::string_view body,
                                    const nlohmann::json& args = nlohmann::json::object(),
                                    int timeout_ms = 15000);

  // Spins the main loop until `done` returns true or the time is up; false on timeout.
  bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000);
  // Spins the main loop for `ms` milliseconds.
  void pump(int ms);

  // Console calls of every document loaded so far, in order.
  const std::vector<ConsoleEntry>& console() const { return console_; }
  std::vector<ConsoleEntry> console_with_level(std::string_view level) const;
  void clear_console() { console_.clear(); }

  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_.get(); }
  WebKitUserContentManager* content_manager() const { return manager_.get(); }

  // Reads method, URI, headers and body of a scheme request.
  static SchemeRequest read_request(WebKitURISchemeRequest* request);
  // Answers a scheme request.
  static void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

 private:
  struct Handler;
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> manager_;
  GtkWidget* window_ = nullptr;  // owns the web view
  WebKitWebView* view_ = nullptr;
  std::vector<std::unique_ptr<Handler>> handlers_;
  std::vector<ConsoleEntry> console_;
};

}  // namespace wendro::test
