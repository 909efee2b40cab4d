// A web view with the full list of injected scripts, and a recorder for the "ipc" scheme.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/web_view_harness.h"
#include "wendro/page/page_scripts.h"

namespace wendro::page {

// Drives one web view per test. SetUp puts the relay in its own script world and collects what it
// sends in `messages` and `keys`. A test then calls serve_ipc_scheme if it needs replies, load to
// inject the page scripts and the document, and eval or run to execute code in the page.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test goes on with a null
    // `harness`.
    auto gtk = test::WebViewHarness::init_gtk();
    ASSERT_TRUE(gtk.ok()) << gtk.error();
    harness = std::make_unique<test::WebViewHarness>();
    // The relay and its handlers, as the application sets them up.
    const std::string world(kBridgeWorld);
    harness->add_message_handler_in_world(std::string(kCallHandler), world,
                                          [this](const std::string& m) { messages.push_back(m); });
    harness->add_message_handler_in_world(std::string(kKeyHandler), world,
                                          [this](const std::string& k) { keys.push_back(k); });
    harness->add_user_script_in_world(bridge_relay_script(), world);
  }

  // Answers "ipc" scheme POSTs: by default ok with JSON null; `answers` maps a command name to
  // the response to give instead.
  void serve_ipc_scheme() {
    harness->register_scheme("ipc", [this](const test::SchemeRequest& r) {
      test::SchemeResponse res;
      // Both go on preflights, default replies and custom ones: the first lets a cross-origin page
      // send its own headers, the second lets its script read Wendro-Response, which fetch would
      // otherwise hide.
      res.headers = {{"Access-Control-Allow-Headers", "*"},
                     {"Access-Control-Expose-Headers", "Wendro-Response"}};
      // Returning before the push_back keeps preflights out of `requests`, so a POST with a
      // preflight adds one entry, not two.
      if (r.method == "OPTIONS") return res;
      requests.push_back(r);
      const std::string cmd = command_of(r);
      auto it = answers.find(cmd);
      if (it != answers.end()) {
        // A copy, so the headers appended below do not pile up in `answers` when the same command
        // is called again.
        test::SchemeResponse custom = it->second;
        custom.headers.insert(custom.headers.end(), res.headers.begin(), res.headers.end());
        return custom;
      }
      res.content_type = "application/json";
      res.headers.push_back({"Wendro-Response", "ok"});
      res.body = "null";
      return res;
    });
  }

  // The command is the percent-encoded path without its leading slash: "/plugin%3Aevent%7Clisten"
  // gives "plugin:event|listen". A malformed escape makes GLib return null, which becomes an empty
  // command.
  static std::string command_of(const test::SchemeRequest& r) {
    std::string path = r.path.empty() ? "" : r.path.substr(1);
    char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    std::string out = decoded ? decoded : "";
    g_free(decoded);
    return out;
  }

  // Meant for `answers`: it carries only the status header, as serve_ipc_scheme appends the
  // cross-origin ones.
  static test::SchemeResponse ok_json(std::string body) {
    test::SchemeResponse r;
    r.content_type = "application/json";
    r.headers = {{"Wendro-Response", "ok"}};
    r.body = std::move(body);
    return r;
  }

  void load(const std::string& body = "<p>page</p>", bool with_api = true) {
    transport = render_ipc_transport_script();
    PageInitOptions options;
    options.ipc_transport_script = transport;
    options.window_label = "main";
    options.webview_label = "main";
    options.plugin_scripts = {shell_link_script(), opener_link_script(), path_plugin_script(),
                              event_plugin_script(), drag_region_script()};
    if (with_api) options.page_api_scripts = global_page_api_scripts();
    // Added before the HTML is loaded, because a user script only reaches documents loaded after
    // it.
    for (const auto& s : build_page_init_scripts(options)) harness->add_user_script(s);
    auto st = harness->load_html("<!doctype html><html><body>" + body + "</body></html>");
    ASSERT_TRUE(st.ok()) << st.error();
  }

  nlohmann::json eval(const std::string& js) {
    auto r = harness->evaluate(js);
    EXPECT_TRUE(r.ok()) << r.error() << "\n in: " << js;
    // A failure is recorded but does not stop the test; the caller goes on with JSON null.
    return r.ok() ? *r : nlohmann::json();
  }

  nlohmann::json run(const std::string& body,
                     const nlohmann::json& args = nlohmann::json::object()) {
    auto r = harness->call_async(body, args);
    EXPECT_TRUE(r.ok()) << r.error() << "\n in: " << body;
    return r.ok() ? *r : nlohmann::json();
  }

  std::unique_ptr<test::WebViewHarness> harness;
  std::string transport;
  std::vector<std::string> messages;
  std::vector<std::string> keys;  // registered by the relay, one per document
  std::vector<test::SchemeRequest> requests;
  std::map<std::string, test::SchemeResponse> answers;
};

}  // namespace wendro::page
