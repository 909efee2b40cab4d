/*
 * Checks the harness against a live web view in both directions. One test goes from C++ into the
 * page by user script, evaluation and async call; the other goes from the page to C++ through
 * script messages, console capture and a custom scheme. Scripts, handlers and schemes are added
 * before load_html. GTK is initialised in SetUp, so a missing display fails there and the test
 * body is not run.
 */
#include "tests/support/web_view_harness.h"

#include <gtest/gtest.h>

namespace wendro::test {
namespace {

class WebViewHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gtk = WebViewHarness::init_gtk();
    ASSERT_TRUE(gtk.ok()) << gtk.error();
  }
};

TEST_F(WebViewHarnessTest, EvaluatesScriptsAndAwaitsPromises) {
  WebViewHarness h;
  h.add_user_script("window.injected = 41;");
  ASSERT_TRUE(h.load_html("<p>hi</p>").ok());
  // The user script ran at document start, so 41 is already set and the sum is 42.
  auto v = h.evaluate("window.injected + 1");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(*v, 42);
  // The promise resolves after 20 ms, so getting {n: 7, s: "x"} back shows that the call waits for
  // the value.
  auto r = h.call_async("return await new Promise(r => setTimeout(() => r({n, s}), 20));",
                        {{"n", 7}, {"s", "x"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (nlohmann::json{{"n", 7}, {"s", "x"}}));
  auto thrown = h.evaluate("throw new Error('boom')");
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().find("boom"), std::string::npos);
}

TEST_F(WebViewHarnessTest, ReceivesMessagesConsoleAndSchemeRequests) {
  WebViewHarness h;
  std::vector<std::string> messages;
  h.add_message_handler("probe", [&](const std::string& m) { messages.push_back(m); });
  SchemeRequest seen;
  h.register_scheme("probe", [&](const SchemeRequest& r) {
    seen = r;
    return SchemeResponse{200, "application/json", {{"X-Answer", "yes"}}, "[1,2]"};
  });
  ASSERT_TRUE(h.load_html("<p>hi</p>").ok());
  ASSERT_TRUE(h.evaluate("window.webkit.messageHandlers.probe.postMessage('text');"
                         "window.webkit.messageHandlers.probe.postMessage({a: 1});"
                         "console.warn('careful', {b: 2}); 0")
                  .ok());
  // Messages and console entries come in through the main loop, so both are awaited before they
  // are indexed.
  ASSERT_TRUE(h.wait_until([&] { return messages.size() == 2 && !h.console().empty(); }));
  EXPECT_EQ(messages[0], "text");
  EXPECT_EQ(nlohmann::json::parse(messages[1]), (nlohmann::json{{"a", 1}}));
  EXPECT_EQ(h.console_with_level("warn").at(0).text, "careful {\"b\":2}");

  auto r = h.call_async(
      "const res = await fetch('probe://localhost/some%20path', {method: 'POST', "
      "headers: {'X-Test': 'a'}, body: 'payload'});"
      "return {body: await res.json(), header: res.headers.get('X-Answer')};");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], (nlohmann::json{1, 2}));
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "payload");
  EXPECT_EQ(seen.headers["x-test"], "a");
  // The path arrives still percent-encoded.
  EXPECT_EQ(seen.path, "/some%20path");
}

}  // namespace
}  // namespace wendro::test
