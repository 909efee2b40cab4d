// The global page API ends in the right commands with the right argument keys.
#include <gtest/gtest.h>

#include "tests/page/page_fixture.h"

namespace wendro::page {
namespace {

using nlohmann::json;

// One row of the table below. The loop awaits the call and then expects a single request, so an
// expression that sends two commands, or returns before its command is sent, does not fit here.
// Both bodies are parsed before comparison, so key order and spacing in args do not matter.
struct ApiCase {
  const char* call;  // an expression on `api` (window.__WENDRO__) that starts one command
  const char* cmd;
  const char* args;  // the expected body, as JSON
};

TEST_F(PageTest, NamespacesCallTheirCommands) {
  serve_ipc_scheme();
  load();
  // Several rows pin a conversion made in the page. A size or position carries its type name, a
  // string target of emitTo becomes an AnyLabel object, and a single path given to revealItemInDir
  // becomes a list. The updater's header record becomes a list of pairs with lower-case names,
  // {'X-A': '1'} giving [["x-a","1"]]. BaseDirectory.AppData is sent as 14, the same number that
  // appDataDir sends.
  const ApiCase cases[] = {
      {"api.window.getCurrentWindow().setSize(new api.dpi.LogicalSize(800, 600))",
       "plugin:window|set_size",
       R"({"label":"main","value":{"type":"Logical","width":800,"height":600}})"},
      {"api.window.getCurrentWindow().setPosition(new api.dpi.PhysicalPosition(1, 2))",
       "plugin:window|set_position", R"({"label":"main","value":{"type":"Physical","x":1,"y":2}})"},
      {"api.window.getCurrentWindow().close()", "plugin:window|close", R"({"label":"main"})"},
      {"api.window.getCurrentWindow().startDragging()", "plugin:window|start_dragging",
       R"({"label":"main"})"},
      {"api.window.getCurrentWindow().internalToggleMaximize()",
       "plugin:window|internal_toggle_maximize", R"({"label":"main"})"},
      {"api.window.getCurrentWindow().setTitle('T')", "plugin:window|set_title",
       R"({"label":"main","value":"T"})"},
      {"api.window.getCurrentWindow().setFullscreen(true)", "plugin:window|set_fullscreen",
       R"({"label":"main","value":true})"},
      {"api.window.getCurrentWindow().isMaximized()", "plugin:window|is_maximized",
       R"({"label":"main"})"},
      {"api.window.getCurrentWindow().setFocus()", "plugin:window|set_focus",
       R"({"label":"main"})"},
      {"api.webview.getCurrentWebview().setZoom(2)", "plugin:webview|set_webview_zoom",
       R"({"label":"main","value":2})"},
      {"api.webviewWindow.getCurrentWebviewWindow().minimize()", "plugin:window|minimize",
       R"({"label":"main"})"},
      {"api.app.getVersion()", "plugin:app|version", "{}"},
      {"api.app.getWendroVersion()", "plugin:app|wendro_version", "{}"},
      {"api.path.appDataDir()", "plugin:path|resolve_directory", R"({"directory":14})"},
      {"api.path.join('a', 'b')", "plugin:path|join", R"({"paths":["a","b"]})"},
      {"api.path.basename('a/b.txt', '.txt')", "plugin:path|basename",
       R"({"path":"a/b.txt","ext":".txt"})"},
      {"api.event.emit('e', {n: 1})", "plugin:event|emit", R"({"event":"e","payload":{"n":1}})"},
      {"api.event.emitTo('main', 'e', 1)", "plugin:event|emit_to",
       R"({"target":{"kind":"AnyLabel","label":"main"},"event":"e","payload":1})"},
      {"api.autostart.isEnabled()", "plugin:autostart|is_enabled", "{}"},
      {"api.autostart.enable()", "plugin:autostart|enable", "{}"},
      {"api.opener.openUrl('https://example.com/x')", "plugin:opener|open_url",
       R"({"url":"https://example.com/x"})"},
      {"api.opener.revealItemInDir('/tmp/a')", "plugin:opener|reveal_item_in_dir",
       R"({"paths":["/tmp/a"]})"},
      {"api.fs.exists('a.txt', {baseDir: api.fs.BaseDirectory.AppData})", "plugin:fs|exists",
       R"({"path":"a.txt","options":{"baseDir":14}})"},
      {"api.fs.rename('a', 'b')", "plugin:fs|rename", R"({"oldPath":"a","newPath":"b"})"},
      {"api.updater.check({headers: {'X-A': '1'}, timeout: 5})", "plugin:updater|check",
       R"({"headers":[["x-a","1"]],"timeout":5})"},
      {"api.image.Image.fromPath('p.png')", "plugin:image|from_path", R"({"path":"p.png"})"},
      {"api.tray.TrayIcon.getById('t')", "plugin:tray|get_by_id", R"({"id":"t"})"},
      {"api.core.checkPermissions('fs')", "plugin:fs|check_permissions", "{}"},
      {"api.shell.open('https://example.com')", "plugin:shell|open",
       R"({"path":"https://example.com"})"},
  };
  for (const auto& c : cases) {
    // All rows share one loaded page, so the record is emptied first and requests[0] is this row's
    // command. The size check stops the test before a missing request is indexed.
    requests.clear();
    run(std::string("const api = window.__WENDRO__; await ") + c.call + ";");
    ASSERT_EQ(requests.size(), 1u) << c.call;
    EXPECT_EQ(command_of(requests[0]), c.cmd) << c.call;
    EXPECT_EQ(json::parse(requests[0].body), json::parse(c.args)) << c.call;
  }
}

TEST_F(PageTest, FileWritesSendTheirBytesAsTheBodyAndTheRestInHeaders) {
  serve_ipc_scheme();
  // The answer to open is the resource id of the file. It comes back as the rid header of the
  // later write, which is how the native side knows which open file is meant.
  answers["plugin:fs|open"] = ok_json("7");
  load();
  // The text is encoded as UTF-8, so 'hé' is sent as the three bytes 68 c3 a9. The 16-bit element
  // 0x0201 is there to show that a typed array is sent as its memory and not element by element.
  run(R"(
    const fs = window.__WENDRO__.fs;
    await fs.writeTextFile('dir/a é.txt', 'hé', {baseDir: fs.BaseDirectory.AppData, append: true});
    await fs.writeFile('/b', new Uint16Array([0x0201]));
    const file = await fs.open('/c', {write: true});
    await file.write(new Uint8Array([9]));
  )");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(command_of(requests[0]), "plugin:fs|write_text_file");
  EXPECT_EQ(requests[0].headers["content-type"], "application/octet-stream");
  EXPECT_EQ(requests[0].body, "h\xc3\xa9");
  // Header values cannot carry arbitrary text, so the path is percent-encoded. The options travel
  // the same way as encoded JSON, here {"baseDir":14,"append":true}.
  EXPECT_EQ(requests[0].headers["path"], "dir%2Fa%20%C3%A9.txt");
  EXPECT_EQ(requests[0].headers["options"], "%7B%22baseDir%22%3A14%2C%22append%22%3Atrue%7D");
  EXPECT_EQ(command_of(requests[1]), "plugin:fs|write_file");
  // On a little-endian machine 0x0201 lies in memory as 01 02. A conversion by element value would
  // give a single byte instead.
  EXPECT_EQ(requests[1].body, std::string("\x01\x02", 2));
  EXPECT_EQ(requests[1].headers["path"], "%2Fb");
  // A write without options has no such header at all. count is used because operator[] on the map
  // would insert the name that is being looked for.
  EXPECT_EQ(requests[1].headers.count("options"), 0u);
  // Index 2 is the open call, so the write through the file handle is the fourth request.
  EXPECT_EQ(command_of(requests[3]), "plugin:fs|write");
  EXPECT_EQ(requests[3].body, "\x09");
  EXPECT_EQ(requests[3].headers["rid"], "7");
}

TEST_F(PageTest, EventListenSubscribesWithItsTargetAndUnlistens) {
  serve_ipc_scheme();
  answers["plugin:event|listen"] = ok_json("9");
  load();
  // Each call listens from a different object, and all are awaited, so the requests stand in this
  // order with the unlisten last. The function that listen resolves to is what un holds.
  const json r = run(R"(
    const api = window.__WENDRO__;
    const un = await api.event.listen('e', () => {});
    await api.event.listen('e', () => {}, {target: 'other'});
    await api.window.getCurrentWindow().listen('e', () => {});
    await api.webview.getCurrentWebview().once('e', () => {});
    await api.webviewWindow.getCurrentWebviewWindow().onCloseRequested(() => {});
    await un();
    return typeof un;
  )");
  EXPECT_EQ(r, "function");
  ASSERT_EQ(requests.size(), 6u);
  // The expected targets in call order. The plain listen defaults to Any and a string target
  // becomes AnyLabel, while the window, webview and combined objects each put in their own kind
  // with the current label.
  const json targets[] = {
      {{"kind", "Any"}},
      {{"kind", "AnyLabel"}, {"label", "other"}},
      {{"kind", "Window"}, {"label", "main"}},
      {{"kind", "Webview"}, {"label", "main"}},
      {{"kind", "WebviewWindow"}, {"label", "main"}},
  };
  for (int i = 0; i < 5; ++i) {
    const json body = json::parse(requests[i].body);
    EXPECT_EQ(command_of(requests[i]), "plugin:event|listen");
    EXPECT_EQ(body["target"], targets[i]) << i;
    // The handler is sent as a callback id, a plain unsigned number, since a function cannot cross
    // the bridge.
    EXPECT_TRUE(body["handler"].is_number_unsigned()) << i;
  }
  EXPECT_EQ(json::parse(requests[4].body)["event"], "wendro://close-requested");
  EXPECT_EQ(command_of(requests[5]), "plugin:event|unlisten");
  // The id 9 is the one the native side gave when the listener was added. The page keeps it with
  // the event name, and both are needed to find the listener again.
  EXPECT_EQ(json::parse(requests[5].body), (json{{"event", "e"}, {"eventId", 9}}));
}

TEST_F(PageTest, CloseRequestHandlerDestroysUnlessPrevented) {
  serve_ipc_scheme();
  answers["plugin:event|listen"] = ok_json("1");
  load();
  eval(R"(
    window.calls = 0;
    window.prevent = false;
    window.__WENDRO__.window.getCurrentWindow().onCloseRequested((e) => {
      window.calls += 1;
      if (window.prevent) e.preventDefault();
    });
    0)");
  // The subscription is not awaited in the page, so the test waits for its request and takes the
  // handler id from the body.
  ASSERT_TRUE(harness->wait_until([&] { return requests.size() == 1; }));
  const auto handler = json::parse(requests[0].body)["handler"].get<std::uint32_t>();
  // Running the callback by its id stands in for a native event delivery. The same script is used
  // twice, and only window.prevent changes between the runs.
  const std::string deliver = "window.__WENDRO_INTERNALS__.runCallback(" + std::to_string(handler) +
                              ", {event: 'wendro://close-requested', payload: null, id: 1}); 0";
  eval("window.prevent = true; 0");
  eval(deliver);
  // The handler's follow-up is asynchronous, so the loop gets time to send a destroy before its
  // absence is checked.
  harness->pump(100);
  EXPECT_EQ(requests.size(), 1u);  // prevented: no destroy
  eval("window.prevent = false; 0");
  eval(deliver);
  ASSERT_TRUE(harness->wait_until([&] { return requests.size() == 2; }));
  EXPECT_EQ(command_of(requests[1]), "plugin:window|destroy");
  EXPECT_EQ(json::parse(requests[1].body), (json{{"label", "main"}}));
  // The page's handler ran both times, so the single destroy comes from the difference in
  // preventDefault and not from a skipped call.
  EXPECT_EQ(eval("window.calls"), 2);
}

TEST_F(PageTest, UpdaterDownloadsInstallsAndCloses) {
  serve_ipc_scheme();
  // The update has resource id 7 and each download answers with 8 for the package. The different
  // numbers show below which of the two a command refers to.
  answers["plugin:updater|check"] =
      ok_json(R"({"rid":7,"currentVersion":"0.0.2","version":"0.0.3","date":null,"body":"notes",)"
              R"("rawJson":{"version":"0.0.3"}})");
  answers["plugin:updater|download"] = ok_json("8");
  load();
  // Installing before any download must fail in the page itself, without sending a command. The
  // second download comes after the install so that close finds a package to release together with
  // the update.
  const json r = run(R"(
    const u = await window.__WENDRO__.updater.check();
    let early = null;
    try { await u.install(); } catch (e) { early = e.message; }
    await u.download(() => {}, {headers: [['X-B', '2']]});
    await u.install();
    await u.download();
    await u.close();
    return {early, available: u.available, version: u.version, rid: u.rid,
            keys: Object.keys(u).sort()};
  )");
  EXPECT_EQ(r["early"], "Update.install called before Update.download");
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["version"], "0.0.3");
  EXPECT_EQ(r["rid"], 7);
  // The rid can be read, as checked above, but it is not among the object's own enumerable keys,
  // so code that lists or copies the update's fields does not pick it up.
  EXPECT_EQ(r["keys"], (json{"available", "body", "currentVersion", "date", "rawJson", "version"}));

  std::vector<std::string> cmds;
  for (const auto& req : requests) cmds.push_back(command_of(req));
  // There is one install although the page called it twice, because the early one never left the
  // page. The single close() sends two commands, one for each resource.
  EXPECT_EQ(cmds, (std::vector<std::string>{"plugin:updater|check", "plugin:updater|download",
                                            "plugin:updater|install", "plugin:updater|download",
                                            "plugin:resources|close", "plugin:resources|close"}));
  // Headers given as a list of pairs are normalised like a record is, X-B becoming x-b. The
  // progress callback travels as a channel, so only its prefix is checked, the id being random.
  const json download = json::parse(requests[1].body);
  EXPECT_EQ(download["rid"], 7);
  EXPECT_EQ(download["headers"], json::array({json::array({"x-b", "2"})}));
  EXPECT_EQ(download["onEvent"].get<std::string>().rfind("__CHANNEL__:", 0), 0u);
  // Install names both resources: the update it belongs to and the package that the download
  // before it returned.
  EXPECT_EQ(json::parse(requests[2].body), (json{{"updateRid", 7}, {"bytesRid", 8}}));
  EXPECT_EQ(json::parse(requests[4].body), (json{{"rid", 8}}));  // the package first
  EXPECT_EQ(json::parse(requests[5].body), (json{{"rid", 7}}));
}

TEST_F(PageTest, MocksReplaceTheBridge) {
  load();
  // The mock's return value resolves the call, so getName yields the command and arguments it was
  // given. The label is read before clearMocks and then again after it, where the window's real
  // label is back.
  const json r = run(R"(
    const api = window.__WENDRO__;
    api.mocks.mockIPC((cmd, args) => ({cmd, args}));
    api.mocks.mockWindows('other');
    const answer = await api.app.getName();
    const label = api.window.getCurrentWindow().label;
    api.mocks.clearMocks();
    return {answer, label, after: api.window.getCurrentWindow().label};
  )");
  EXPECT_EQ(r, (json{{"answer", {{"cmd", "plugin:app|name"}, {"args", json::object()}}},
                     {"label", "other"},
                     {"after", "main"}}));
}

// Windows and web views found by label, and the events that tell a page how creating one
// ended.
TEST_F(PageTest, LookupByLabelAndCreationEvents) {
  load();
  // Lookup asks for the full list and searches it in the page, so the mock answers the two list
  // commands. Constructors return before their create command has finished, hence the 20 ms waits
  // before the emitted events are read. The mock throws for the label 'bad', so that window ends
  // in the error event, while 'good' gets null and ends in the created event.
  const json r = run(R"(
    const api = window.__WENDRO__;
    const emitted = [];
    api.mocks.mockIPC((cmd, args) => {
      if (cmd === 'plugin:event|emit') emitted.push(args.event);
      if (cmd === 'plugin:window|get_all_windows') return ['main', 'second'];
      if (cmd === 'plugin:webview|get_all_webviews') return [{windowLabel: 'main', label: 'side'}];
      if (cmd === 'plugin:window|create' && args.options.label === 'bad') throw 'refused';
      return null;
    });
    const found = (await api.window.Window.getByLabel('second')).label;
    const missing = await api.window.Window.getByLabel('third');
    const webview = (await api.webview.Webview.getByLabel('side')).label;
    new api.window.Window('good', {});
    await new Promise((r) => setTimeout(r, 20));
    new api.window.Window('bad', {});
    await new Promise((r) => setTimeout(r, 20));
    api.mocks.clearMocks();
    return {found, missing, webview, emitted};
  )");
  // A label that is not in the list gives null and does not reject, so a page can test the result
  // directly.
  EXPECT_EQ(r, (json{{"found", "second"},
                     {"missing", nullptr},
                     {"webview", "side"},
                     {"emitted", {"wendro://created", "wendro://error"}}}));
}

// Each plug-in's script leaves exactly one trace: a read-only property of window.__WENDRO__.
TEST_F(PageTest, PluginApisAreReadOnlyPropertiesAndNoPageGlobals) {
  load();
  // The fourth value compares the namespace with the object saved before the attempted overwrite,
  // so it shows the effect as well as the flag. The try keeps the script going if the assignment
  // throws. getOwnPropertyNames also lists non-enumerable names, so a hidden leftover global would
  // be found too.
  const json r = run(R"(
    const names = ['autostart', 'fs', 'http', 'log', 'opener', 'shell', 'updater'];
    const props = {};
    for (const n of names) {
      const d = Object.getOwnPropertyDescriptor(window.__WENDRO__, n);
      const before = window.__WENDRO__[n];
      try { window.__WENDRO__[n] = 1; } catch (_) {}
      props[n] = d && [typeof d.value, d.writable, d.configurable, window.__WENDRO__[n] === before];
    }
    const globals = Object.getOwnPropertyNames(window).filter((k) => k.startsWith('__WENDRO_PLUGIN'));
    return {props, globals};
  )");
  for (const auto& [name, d] : r["props"].items()) {
    EXPECT_EQ(d, (json{"object", false, false, true})) << name;
  }
  // A plug-in without its property gives undefined, which has no JSON form, so the count shows a
  // missing one that the loop above would not visit.
  EXPECT_EQ(r["props"].size(), 7u);
  EXPECT_EQ(r["globals"], json::array());
}

}  // namespace
}  // namespace wendro::page
