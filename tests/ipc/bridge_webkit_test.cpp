// Both bridge roads end to end: a real web view with the real page scripts, the Bridge on
// the native side, a test plug-in and a test application dispatcher.
#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/web_view_harness.h"
#include "wendro/ipc/answer_batcher.h"
#include "wendro/ipc/arguments.h"
#include "wendro/ipc/bridge.h"
#include "wendro/ipc/ipc_limits.h"
#include "wendro/page/page_scripts.h"
#include "wendro/url/remote_origin_pattern.h"
#include "wendro/url/url.h"

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

constexpr const char* kHosted = "https://kestrow.test/login";
constexpr const char* kOther = "https://other.test/page";
constexpr const char* kBuiltin = "wendro://localhost/index.html";
// What the built-in pages' security policy allows: their own origin and https.
constexpr const char* kBuiltinPolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self' https:\">";

using FakeApp = wendro::test::FakeAppHandle;

// A JSON array text of exactly `size` bytes.
std::string array_text(std::size_t size) {
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

// "echo": answers its arguments. "sized": answers a JSON array of `size` bytes.
// "stream": sends three messages on the page channel `onEvent` from another thread, the
// second larger than an inline script takes, then drops the channel. "keep_page": keeps
// the caller's script road. "ordered", "then_message": see there.
class TestPlugin : public app::Plugin {
 public:
  std::string_view name() const override { return "test"; }
  bool handle(CommandCall& call, app::AppHandle&) override {
    if (call.command == "echo") {
      call.resolver.resolve(std::get<json>(call.args));
      return true;
    }
    if (call.command == "sized") {
      auto size = required_arg<std::uint32_t>(call, "size");
      if (!size) {
        call.resolver.reject(size.error());
        return true;
      }
      call.resolver.resolve(json::parse(array_text(*size)));
      return true;
    }
    if (call.command == "stream") {
      auto channel = required_arg<PageChannel>(call, "onEvent");
      if (!channel) {
        call.resolver.reject(channel.error());
        return true;
      }
      std::thread([channel = std::move(channel).value(), resolver = call.resolver]() mutable {
        (void)channel.send(json{{"n", 0}});
        (void)channel.send(json::parse(array_text(20000)));
        (void)channel.send(json{{"n", 2}});
        channel = PageChannel();
        resolver.resolve("sent");
      }).detach();
      return true;
    }
    if (call.command == "keep_page") {
      kept_page = call.page;
      call.resolver.resolve("kept");
      return true;
    }
    if (call.command == "ordered") {
      // A worker sends a channel message and is done before the answer is given here, on
      // the main thread: the page must see the message first.
      auto channel = required_arg<PageChannel>(call, "onEvent");
      if (!channel) {
        call.resolver.reject(channel.error());
        return true;
      }
      std::thread([channel = std::move(channel).value()] {
        (void)channel.send(json{{"n", "worker"}});
      }).join();
      call.resolver.resolve("main");
      return true;
    }
    if (call.command == "then_message") {
      // Answers, then sends a channel message, both on the main thread: the page must see
      // the answer first.
      auto channel = required_arg<PageChannel>(call, "onEvent");
      if (!channel) {
        call.resolver.reject(channel.error());
        return true;
      }
      call.resolver.resolve("main");
      (void)channel->send(json{{"n", "after"}});
      return true;
    }
    return false;
  }

  std::shared_ptr<PageSink> kept_page;
};

acl::CommandGrant local_grant() {
  acl::CommandGrant g;
  g.origin.kind = acl::OriginKind::Local;
  g.window_labels.push_back(*url::GlobPattern::compile("main"));
  return g;
}

acl::CommandGrant hosted_grant() {
  acl::CommandGrant g;
  g.origin.kind = acl::OriginKind::Remote;
  g.origin.remote = *url::parse_remote_origin_pattern("https://kestrow.test/*");
  g.window_labels.push_back(*url::GlobPattern::compile("main"));
  return g;
}

// The built-in pages hold every test grant; the hosted origin one of its own, so that its
// pages hold the bridge too; other origins none.
acl::CapabilityTables tables() {
  acl::CapabilityTables t;
  for (const char* c :
       {"plugin:test|echo", "plugin:test|sized", "plugin:test|stream", "plugin:test|ordered",
        "plugin:test|then_message", "plugin:test|keep_page"}) {
    t.allowed_commands[c] = {local_grant()};
  }
  t.allowed_commands["plugin:test|hosted"] = {hosted_grant()};
  return t;
}

// The page's key, as the relay announces it to the page's scripts.
constexpr const char* kGetKey = R"(
  const key = await new Promise((resolve) => {
    document.addEventListener('wendro-ipc-key', (e) => resolve(e.detail), { once: true });
    document.dispatchEvent(new CustomEvent('wendro-ipc-key-request'));
  });)";

class BridgeWebKit : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gtk = test::WebViewHarness::init_gtk();
    ASSERT_TRUE(gtk.ok()) << gtk.error();
    harness = std::make_unique<test::WebViewHarness>();
    access = std::make_unique<acl::AccessControl>(tables(), acl::ScopeStates{}, false,
                                                  *url::parse_url("wendro://localhost"));
    bridge = std::make_unique<Bridge>(
        *access,
        [this](std::string_view name) -> app::Plugin* {
          return name == "test" ? &plugin : nullptr;
        },
        [this](CommandCall& call) {
          // The application's own commands: "app_echo" answers its arguments from a worker.
          if (call.command != "app_echo") return false;
          std::thread([call = std::move(call)] {
            call.resolver.resolve(std::get<json>(call.args));
          }).detach();
          return true;
        },
        queue, app, err);
    bridge->register_scheme(harness->context());
    auto attached = bridge->attach(harness->view(), "main", "main");
    ASSERT_TRUE(attached.ok()) << attached.error();
    // As the application does for its web views.
    committed =
        g_signal_connect(harness->view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer b) {
                           if (e == WEBKIT_LOAD_COMMITTED)
                             static_cast<Bridge*>(b)->document_committed(view);
                         }),
                         bridge.get());

    // Every page gets the scripts here: which documents may use them is the bridge's to say.
    harness->add_user_script_in_world(page::bridge_relay_script(), std::string(page::kBridgeWorld));
    transport = page::render_ipc_transport_script();
    page::PageInitOptions options;
    options.ipc_transport_script = transport;
    options.window_label = "main";
    options.webview_label = "main";
    options.page_api_scripts = page::global_page_api_scripts();
    for (const auto& s : page::build_page_init_scripts(options)) harness->add_user_script(s);
  }

  void TearDown() override {
    if (harness && committed) g_signal_handler_disconnect(harness->view(), committed);
    bridge.reset();
    harness.reset();
  }

  void load(const char* uri, const std::string& head = "") {
    auto st = harness->load_html(
        "<!doctype html><html><head>" + head + "</head><body>page</body></html>", uri);
    ASSERT_TRUE(st.ok()) << st.error();
  }

  json run(const std::string& body, const json& args = json::object(), int timeout_ms = 5000) {
    auto r = harness->call_async(body, args, timeout_ms);
    EXPECT_TRUE(r.ok()) << r.error() << "\n in: " << body;
    return r.ok() ? *r : json();
  }

  // Invokes `cmd` with `args` through the page API; gives {ok, value}.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    return run(R"(
      try {
        return { ok: true, value: await window.__WENDRO_INTERNALS__.invoke(cmd, args) };
      } catch (e) {
        return { ok: false, value: e };
      })",
               json{{"cmd", cmd}, {"args", args}});
  }

  std::size_t warnings_about_fallback() const {
    std::size_t n = 0;
    for (const auto& e : harness->console_with_level("warn")) {
      if (e.text.find("IPC custom protocol failed") != std::string::npos) ++n;
    }
    return n;
  }

  runtime::MainQueue queue;
  FakeApp app;
  TestPlugin plugin;
  std::ostringstream err;
  std::unique_ptr<test::WebViewHarness> harness;
  std::unique_ptr<acl::AccessControl> access;
  std::unique_ptr<Bridge> bridge;
  gulong committed = 0;
  std::string transport;
};

TEST_F(BridgeWebKit, HostedPageCallsOverTheUrlScheme) {
  load(kHosted);
  EXPECT_EQ(invoke("app_echo", json{{"a", 1}}), json({{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(invoke("plugin:test|hosted"),
            json({{"ok", false}, {"value", "Command hosted not found"}}));
  EXPECT_EQ(invoke("no_such_command"),
            json({{"ok", false}, {"value", "Command no_such_command not found"}}));
  // The local grants do not admit the hosted origin.
  EXPECT_EQ(invoke("plugin:test|echo"),
            json({{"ok", false}, {"value", "Command plugin:test|echo not allowed by ACL"}}));
  EXPECT_EQ(warnings_about_fallback(), 0u);
}

TEST_F(BridgeWebKit, BuiltinPageFallsBackToScriptMessages) {
  load(kBuiltin, kBuiltinPolicy);
  EXPECT_EQ(invoke("plugin:test|echo", json{{"b", "x"}}),
            json({{"ok", true}, {"value", {{"b", "x"}}}}));
  EXPECT_EQ(invoke("plugin:test|missing"),
            json({{"ok", false}, {"value", "Command plugin:test|missing not allowed by ACL"}}));
  EXPECT_EQ(invoke("plugin:test|sized", json{{"size", "big"}}),
            json({{"ok", false},
                  {"value",
                   "invalid args `size` for command `sized`: invalid type: string "
                   "\"big\", expected u32"}}));
  EXPECT_EQ(warnings_about_fallback(), 1u);
}

TEST_F(BridgeWebKit, LargeAnswersByScriptMessage) {
  load(kBuiltin);
  // Posts a script message by hand, so that customProtocolIpcBlocked can be chosen.
  // Counts the channel fetches the page makes (by the URL scheme, as this page may).
  const std::string post = std::string(kGetKey) + R"(
    const internals = window.__WENDRO_INTERNALS__;
    const realFetch = window.fetch;
    let fetches = 0;
    window.fetch = (url, init) => {
      if (String(url).includes('__WENDRO_CHANNEL__')) fetches++;
      return realFetch(url, init);
    };
    try {
      const length = await new Promise((resolve, reject) => {
        const callback = internals.transformCallback((v) => resolve(v), true);
        const error = internals.transformCallback((e) => reject(e), true);
        window.ipc.postMessage(JSON.stringify({
          cmd: 'plugin:test|sized', callback, error, payload: { size },
          options: { customProtocolIpcBlocked: blocked }, __WENDRO_INVOKE_KEY__: key }));
      }).then((v) => JSON.stringify(v).length);
      return [length, fetches];
    } finally { window.fetch = realFetch; })";
  struct Case {
    std::uint32_t size;
    bool blocked;
    bool stored;  // through a stored payload and one fetch
  } cases[] = {{9000, true, false},
               {9000, false, true},
               {10241, true, false},
               {10241, false, true},
               {8191, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(post, json{{"size", c.size}, {"blocked", c.blocked}}),
              json({c.size, c.stored ? 1 : 0}))
        << c.size << (c.blocked ? " blocked" : " allowed");
    EXPECT_EQ(bridge->payloads(harness->view())->size(), 0u);
  }
}

TEST_F(BridgeWebKit, PageChannelDeliversInOrderWithEnd) {
  for (const char* uri : {kBuiltin, "wendro://localhost/csp.html"}) {
    load(uri, std::string(uri) == kBuiltin ? "" : kBuiltinPolicy);
    json got = run(R"(
      const core = window.__WENDRO__.core;
      const seen = [];
      let done;
      const finished = new Promise((r) => (done = r));
      const channel = new core.Channel((m) => {
        seen.push(Array.isArray(m) ? m[0].length : m.n);
        if (seen.length === 3) setTimeout(done, 100);
      });
      const answer = await core.invoke('plugin:test|stream', { onEvent: channel });
      await finished;
      return { answer, seen, registered: window.__WENDRO_INTERNALS__.callbacks.has(channel.id) };)");
    EXPECT_EQ(got, json({{"answer", "sent"}, {"seen", {0, 19996, 2}}, {"registered", false}}))
        << uri;
  }
}

// An answer given on the main thread is evaluated at once only when nothing for the page
// waits ahead of it: here a channel message queued by a worker just before.
TEST_F(BridgeWebKit, MainThreadAnswerDoesNotOvertakeQueuedWork) {
  load(kBuiltin, kBuiltinPolicy);  // script messages: answer and message both as scripts
  json got = run(R"(
    const core = window.__WENDRO__.core;
    const seen = [];
    for (let i = 0; i < 20; i++) {
      seen.push('call ' + i);
      const channel = new core.Channel((m) => seen.push('channel ' + m.n));
      seen.push('answer ' + await core.invoke('plugin:test|ordered', { onEvent: channel }));
    }
    await new Promise((r) => setTimeout(r, 50));
    return seen;)");
  json expected = json::array();
  for (int i = 0; i < 20; ++i) {
    expected.push_back("call " + std::to_string(i));
    expected.push_back("channel worker");
    expected.push_back("answer main");
  }
  EXPECT_EQ(got, expected);
}

// A script of several answers runs them in order, and one that throws stops only itself.
TEST_F(BridgeWebKit, JoinedAnswersRunInOrderAndAThrowStopsOnlyItsOwn) {
  load(kBuiltin);
  const std::string joined = AnswerBatcher::join({
      "window.seen.push(1)",
      "throw new Error('a page handler failed')",
      "window.seen.push(JSON.parse('[2]')[0])",
      "undefinedFunction()",
      "window.seen.push(3) // a trailing comment does not swallow the rest",
  });
  EXPECT_EQ(
      run("window.seen = []; (0, eval)(script); return window.seen;", json{{"script", joined}}),
      json({1, 2, 3}));
}

// Many calls out at once: their answers come in few scripts, every answer arrives, in
// order, a page callback that throws stops no other answer, and a channel message never
// overtakes the answer given after it.
TEST_F(BridgeWebKit, ConcurrentScriptMessageAnswersAllArriveInOrder) {
  load(kBuiltin, kBuiltinPolicy);  // script messages for invoke too
  json got = run(std::string(kGetKey) + R"(
    const internals = window.__WENDRO_INTERNALS__;
    const seen = [];
    const calls = [];
    for (let i = 0; i < 300; i++) {
      calls.push(new Promise((resolve) => {
        const callback = internals.transformCallback((v) => {
          seen.push(v.i);
          resolve();
          if (v.i % 2) throw new Error('page handler ' + v.i);
        }, true);
        const error = internals.transformCallback((e) => { seen.push(String(e)); resolve(); }, true);
        window.ipc.postMessage(JSON.stringify({
          cmd: 'plugin:test|echo', callback, error, payload: { i },
          options: { customProtocolIpcBlocked: true }, __WENDRO_INVOKE_KEY__: key }));
      }));
    }
    await Promise.all(calls);
    const core = window.__WENDRO__.core;
    const ordered = [];
    const misordered = [];
    for (const [command, first, second] of [['ordered', 'channel', 'answer'],
                                            ['then_message', 'answer', 'channel']]) {
      ordered.length = 0;
      await Promise.all(Array.from({ length: 100 }, (_, i) => {
        const channel = new core.Channel(() => ordered.push('channel ' + i));
        return core.invoke('plugin:test|' + command, { onEvent: channel })
          .then(() => ordered.push('answer ' + i));
      }));
      await new Promise((r) => setTimeout(r, 50));
      for (let i = 0; i < 100; i++) {
        if (ordered.indexOf(first + ' ' + i) > ordered.indexOf(second + ' ' + i)) {
          misordered.push(command + ' ' + i);
        }
      }
    }
    return { seen, answers: ordered.length, misordered };)");
  json expected = json::array();
  for (int i = 0; i < 300; ++i) expected.push_back(i);
  EXPECT_EQ(got["seen"], expected);
  EXPECT_EQ(got["answers"], 200);  // the last command's answers and channel messages
  EXPECT_EQ(got["misordered"], json::array());
}

// The script messages of one task reach the relay in few events: every call of a burst is
// answered, in order; a call refused and a message that is not a call stop only
// themselves; a message that is not text keeps its place. Calls made just before a
// navigation answer nothing in the next document, whose own burst works.
TEST_F(BridgeWebKit, BurstsOfScriptMessagesGoOverTogether) {
  load(kBuiltin, kBuiltinPolicy);  // script messages for invoke
  harness->clear_console();
  const char* burst = R"(
    const internals = window.__WENDRO_INTERNALS__;
    // The document's first call finds out that the scheme is closed to it.
    await internals.invoke('plugin:test|echo', {});
    const events = { one: 0, many: [] };
    const count = (e) => (Array.isArray(e.detail) ? events.many.push(e.detail.length)
                                                  : events.one++);
    document.addEventListener('wendro-ipc-message', count);
    document.addEventListener('wendro-ipc-messages', count);
    const calls = [];
    for (let i = 0; i < 100; i++) {
      const cmd = i === 40 ? 'plugin:test|missing' : 'plugin:test|echo';
      calls.push(internals.invoke(cmd, { i }).then((v) => v.i, (e) => 'refused: ' + e));
      if (i === 60) window.ipc.postMessage('{"cmd":"a","cmd":"b"}');
      if (i === 70) window.ipc.postMessage({ not: 'text' });
    }
    const answers = await Promise.all(calls);
    document.removeEventListener('wendro-ipc-message', count);
    document.removeEventListener('wendro-ipc-messages', count);
    return { answers, events };)";
  json got = run(burst);
  json answers = json::array();
  for (int i = 0; i < 100; ++i) {
    answers.push_back(i == 40 ? json("refused: Command plugin:test|missing not allowed by ACL")
                              : json(i));
  }
  EXPECT_EQ(got["answers"], answers);
  // The first call alone, then groups of 32 (the malformed text among them), the seven up
  // to the message that is not text, that one alone, and the rest.
  EXPECT_EQ(got["events"], json({{"one", 2}, {"many", {32, 32, 7, 29}}}));
  ASSERT_TRUE(
      harness->wait_until([&] { return harness->console_with_level("error").size() >= 2; }));
  const auto errors = harness->console_with_level("error");
  EXPECT_EQ(errors.size(), 2u);  // the duplicate key and the "[object Object]" text
  EXPECT_NE(errors[0].text.find("duplicate field `cmd`"), std::string::npos) << errors[0].text;

  // A burst sent just before the page goes: the next document's own burst is answered
  // whole and in order. (Answers the shell handed to WebKit in the moment before it heard of
  // the commit may still run in the next document and be dropped there with a "no callback
  // registered" warning: WebKit evaluates a script in whatever document the view shows when
  // the script arrives, and the UI process learns of a commit after the web process. The
  // shell hands nothing more to a document once it has heard that it went.)
  run(R"(
    const internals = window.__WENDRO_INTERNALS__;
    for (let i = 0; i < 100; i++) internals.invoke(i % 2 ? 'app_echo' : 'plugin:test|echo', { i });
    return true;)");
  load(kBuiltin, kBuiltinPolicy);
  harness->clear_console();
  got = run(burst);
  EXPECT_EQ(got["answers"], answers);
}

TEST_F(BridgeWebKit, WrongPageKeyIsDroppedOnBothRoads) {
  load(kHosted);
  json got = run(R"(
    const pending = new Promise((r) => setTimeout(() => r('pending'), 500));
    const sent = fetch('ipc://localhost/app_echo', { method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Wendro-Invoke-Key': 'x'.repeat(20),
                 'Wendro-Callback': '1', 'Wendro-Error': '2' } }).then(() => 'answered',
                                                                  () => 'failed');
    let called = false;
    const internals = window.__WENDRO_INTERNALS__;
    const cb = internals.transformCallback(() => (called = true));
    window.ipc.postMessage(JSON.stringify({ cmd: 'app_echo', callback: cb, error: cb,
      payload: {}, __WENDRO_INVOKE_KEY__: 'y'.repeat(20) }));
    const fetched = await Promise.race([sent, pending]);
    return { fetched, called };)");
  EXPECT_EQ(got, json({{"fetched", "pending"}, {"called", false}}));
  const std::string lines = err.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_NE(lines.find("xxxxxxxxxxxxxxxxxxxx"), std::string::npos);
  EXPECT_NE(lines.find("yyyyyyyyyyyyyyyyyyyy"), std::string::npos);
}

TEST_F(BridgeWebKit, SchemeAnswersWithoutAValidCall) {
  load(kHosted);
  json got = run(std::string(kGetKey) + R"(
    const send = async (init) => {
      const r = await fetch('ipc://localhost/app_echo', init);
      return [r.status, await r.text()];
    };
    return {
      put: await send({ method: 'PUT' }),
      get: await send({}),
      nokey: await send({ method: 'POST', body: '{}' }),
      text: await send({ method: 'POST', body: 'x', headers: { 'Content-Type': 'text/plain',
        'Wendro-Invoke-Key': key, 'Wendro-Callback': '1', 'Wendro-Error': '2' } }),
      badjson: await send({ method: 'POST', body: '{', headers: {
        'Content-Type': 'application/json', 'Wendro-Invoke-Key': key, 'Wendro-Callback': '1',
        'Wendro-Error': '2' } }),
      empty: await send({ method: 'POST', headers: { 'Content-Type': 'application/json',
        'Wendro-Invoke-Key': key, 'Wendro-Callback': '1', 'Wendro-Error': '2' } }),
    };)");
  EXPECT_EQ(got["put"], json({405, "only POST and OPTIONS are allowed"}));
  EXPECT_EQ(got["get"], json({405, "only POST and OPTIONS are allowed"}));
  EXPECT_EQ(got["nokey"], json({500, "missing Wendro-Invoke-Key header"}));
  EXPECT_EQ(got["text"], json({500, "content type text/plain is not implemented"}));
  EXPECT_EQ(got["badjson"][0], 500);
  EXPECT_NE(got["badjson"][1].get<std::string>().find("parse error"), std::string::npos);
  EXPECT_EQ(got["empty"], json({200, "{}"}));
}

TEST_F(BridgeWebKit, BlobBodiesFromPagesWithoutTheKeyDoNotReachTheBody) {
  load(kHosted);
  json got = run(R"(
    const blob = new Blob(['abc'], { type: 'application/octet-stream' });
    const form = new FormData();
    form.append('f', new File(['x'], 'f.txt'));
    const headers = { 'Wendro-Invoke-Key': 'z'.repeat(20), 'Wendro-Callback': '1',
                      'Wendro-Error': '2' };
    const nokey = await fetch('ipc://localhost/app_echo', { method: 'POST', body: blob });
    const multipart = await fetch('ipc://localhost/app_echo', { method: 'POST', body: form,
                                                                headers });
    const pending = new Promise((r) => setTimeout(() => r('pending'), 300));
    const wrong = fetch('ipc://localhost/app_echo', { method: 'POST', body: blob, headers })
        .then(() => 'answered');
    return [nokey.status, await nokey.text(), multipart.status,
            (await multipart.text()).startsWith('content type multipart/form-data'),
            await Promise.race([wrong, pending])];)");
  EXPECT_EQ(got, json({500, "missing Wendro-Invoke-Key header", 500, true, "pending"}));
  const std::string lines = err.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  // The web view is still there and answers.
  EXPECT_EQ(invoke("app_echo", json{{"still", true}}),
            json({{"ok", true}, {"value", {{"still", true}}}}));
}

TEST_F(BridgeWebKit, MalformedScriptMessageWritesAConsoleError) {
  load(kBuiltin);
  harness->clear_console();
  run(R"(window.ipc.postMessage('{"cmd":"a","cmd":"b"}');)");
  ASSERT_TRUE(harness->wait_until([&] { return !harness->console_with_level("error").empty(); }));
  auto errors = harness->console_with_level("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("duplicate field `cmd`"), std::string::npos) << errors[0].text;
}

// Every document makes its own key; a call with the key of the document before is dropped as
// any wrong key is, on both roads.
TEST_F(BridgeWebKit, EachDocumentHasItsOwnKey) {
  load(kHosted);
  const json first = run(std::string(kGetKey) + "return key;");
  ASSERT_TRUE(first.is_string());
  EXPECT_EQ(first.get<std::string>().size(), 20u);
  load(kHosted);  // the same address again: a new document
  const json second = run(std::string(kGetKey) + "return key;");
  EXPECT_NE(first, second);
  err.str("");
  json got = run(R"(
    const pending = new Promise((r) => setTimeout(() => r('pending'), 500));
    const sent = fetch('ipc://localhost/app_echo', { method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Wendro-Invoke-Key': old,
                 'Wendro-Callback': '1', 'Wendro-Error': '2' } }).then(() => 'answered');
    let called = false;
    const cb = window.__WENDRO_INTERNALS__.transformCallback(() => (called = true));
    window.ipc.postMessage(JSON.stringify({ cmd: 'app_echo', callback: cb, error: cb,
      payload: {}, __WENDRO_INVOKE_KEY__: old }));
    return { fetched: await Promise.race([sent, pending]), called };)",
                 json{{"old", first}});
  EXPECT_EQ(got, json({{"fetched", "pending"}, {"called", false}}));
  const std::string lines = err.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  // The new document's own calls work on both roads.
  EXPECT_EQ(invoke("app_echo", json{{"n", 2}}), json({{"ok", true}, {"value", {{"n", 2}}}}));
  load(kBuiltin, kBuiltinPolicy);
  EXPECT_EQ(invoke("plugin:test|echo", json{{"n", 3}}),
            json({{"ok", true}, {"value", {{"n", 3}}}}));
}

// A page of an origin that holds no grants may run the scripts (here every page does), but
// its key is never taken: every call it makes is dropped.
TEST_F(BridgeWebKit, OriginWithoutGrantsGetsNoKey) {
  load(kOther);
  err.str("");
  json got = run(R"(
    const pending = new Promise((r) => setTimeout(() => r('pending'), 500));
    const call = window.__WENDRO_INTERNALS__.invoke('has_printer').then(() => 'answered',
                                                                         () => 'refused');
    return await Promise.race([call, pending]);)");
  EXPECT_EQ(got, "pending");
  EXPECT_NE(err.str().find("wrong page key"), std::string::npos) << err.str();
}

// Stored answers live in their document's store: the page fetches its own, and they go
// with the document.
TEST_F(BridgeWebKit, StoredAnswersGoWithTheirDocument) {
  load(kBuiltin);
  const char* fetch = R"(
    try {
      return await window.__WENDRO_INTERNALS__.invoke('plugin:__WENDRO_CHANNEL__|fetch', null,
                                                      { headers: { 'Wendro-Channel-Id': id } });
    } catch (e) { return 'error: ' + e; })";
  auto first = bridge->payloads(harness->view());
  const auto kept = first->store(json{{"kept", 1}}, 10);
  const auto left = first->store(json{{"left", 1}}, 10);
  ASSERT_TRUE(kept && left);
  EXPECT_EQ(run(fetch, json{{"id", std::to_string(*kept)}}), json({{"kept", 1}}));
  EXPECT_EQ(run(fetch, json{{"id", std::to_string(*kept)}}), "error: data not found");

  load(kBuiltin);  // navigation: the answer left unfetched is gone
  EXPECT_EQ(first->size(), 0u);
  EXPECT_FALSE(first->store(json(1), 1));
  EXPECT_NE(bridge->payloads(harness->view()), first);
  EXPECT_EQ(run(fetch, json{{"id", std::to_string(*left)}}), "error: data not found");
}

// A script for one document (an event, a channel message) goes by that document's road: one
// handed in before or after the next document is committed never runs in it.
TEST_F(BridgeWebKit, ADocumentsScriptsDoNotReachTheNextDocument) {
  load(kBuiltin);
  ASSERT_EQ(invoke("plugin:test|keep_page"), json({{"ok", true}, {"value", "kept"}}));
  auto old_page = plugin.kept_page;
  ASSERT_TRUE(old_page);
  old_page->evaluate("window.reached = 'first';");
  EXPECT_EQ(run("return window.reached;"), "first");

  std::thread([old_page] { old_page->evaluate("window.reached = 'queued';"); }).join();
  load(kBuiltin);
  old_page->evaluate("window.reached = 'late';");
  // Whatever goes to the view after them arrives after them.
  bridge->page_sink(harness->view())->evaluate("window.marker = true;");
  ASSERT_TRUE(harness->wait_until([&] {
    auto marker = harness->evaluate("window.marker === true");
    return marker && *marker == json(true);
  }));
  EXPECT_EQ(run("return window.reached === undefined;"), true);
}

// Scheme requests dropped for a wrong key wait unanswered, but only so many per web view:
// beyond that the oldest end as failed loads.
TEST_F(BridgeWebKit, WrongKeyRequestsKeptWaitingAreCapped) {
  load(kHosted);
  json got =
      run(R"(
    const outcomes = [];
    for (let i = 0; i < total; i++) {
      outcomes.push('pending');
      fetch('ipc://localhost/app_echo', { method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Wendro-Invoke-Key': 'w'.repeat(20),
                   'Wendro-Callback': '1', 'Wendro-Error': '2' } })
        .then(() => (outcomes[i] = 'answered'), () => (outcomes[i] = 'failed'));
    }
    for (let t = 0; t < 200 && outcomes.filter((o) => o === 'failed').length < total - cap; t++)
      await new Promise((r) => setTimeout(r, 50));
    // A call of the page itself goes round meanwhile.
    await window.__WENDRO_INTERNALS__.invoke('app_echo', {});
    return outcomes;)",
          json{{"total", kMaxWaitingWrongKeyRequests + 5}, {"cap", kMaxWaitingWrongKeyRequests}});
  json expected = json::array();
  for (std::size_t i = 0; i < kMaxWaitingWrongKeyRequests + 5; ++i)
    expected.push_back(i < 5 ? "failed" : "pending");
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace wendro::ipc
