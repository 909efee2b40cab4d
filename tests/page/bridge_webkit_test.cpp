// The injected scripts at work in a real web view.
#include <gtest/gtest.h>

#include "tests/page/page_fixture.h"
#include "wendro/page/event_scripts.h"
#include "wendro/page/script_template.h"
#include "wendro_page_embedded.h"

namespace wendro::page {
namespace {

using nlohmann::json;

// The describe helper reads each property's descriptor, then the script tries to overwrite three
// properties. The writes to isWendro and invoke stand outside any try, so they rely on sloppy
// mode, where assigning to a read-only property is ignored instead of throwing. The values
// returned are read after those attempts.
TEST_F(PageTest, GlobalsAreReadOnlyAndHidden) {
  load();
  const json d = run(R"(
    const describe = (o, k) => {
      const d = Object.getOwnPropertyDescriptor(o, k);
      return d && [typeof d.value, d.writable, d.enumerable, d.configurable];
    };
    const i = window.__WENDRO_INTERNALS__;
    const out = {};
    out.isWendro = describe(window, 'isWendro');
    out.internals = describe(window, '__WENDRO_INTERNALS__');
    out.api = describe(window, '__WENDRO__');
    out.eventInternals = describe(window, '__WENDRO_EVENT_PLUGIN_INTERNALS__');
    out.deliver = describe(window, '__internal_unstable_listeners_function_id__');
    for (const k of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
                     'callbacks', 'convertFileSrc', 'postMessage', 'ipc', '__WENDRO_PATTERN__',
                     'metadata']) out[k] = describe(i, k);
    window.isWendro = false;
    i.invoke = null;
    try { i.__WENDRO_PATTERN__.pattern = 'x'; } catch (_) {}
    return {
      d: out, isWendro: window.isWendro, invokeIsFunction: typeof i.invoke === 'function',
      pattern: i.__WENDRO_PATTERN__, patternFrozen: Object.isFrozen(i.__WENDRO_PATTERN__),
      ipcFrozen: Object.isFrozen(i.ipc) && Object.isFrozen(window.ipc),
      metadata: i.metadata, path: i.plugins.path, pluginsKeys: Object.keys(i.plugins),
      callbacksIsMap: i.callbacks instanceof Map,
      namespaces: Object.keys(window.__WENDRO__),
      src: [i.convertFileSrc('/a b/c?.txt', 'ipc'), i.convertFileSrc('x')],
    };
  )");
  // Each entry is [typeof value, writable, enumerable, configurable], so the three flags sit at
  // indexes 1 to 3. The array check is an ASSERT because indexing into anything else would be
  // meaningless.
  for (const auto& [name, desc] : d["d"].items()) {
    ASSERT_TRUE(desc.is_array()) << name;
    EXPECT_EQ(desc[1], false) << name;  // writable
    EXPECT_EQ(desc[2], false) << name;  // enumerable
    EXPECT_EQ(desc[3], false) << name;  // configurable
  }
  EXPECT_EQ(d["isWendro"], true);
  EXPECT_EQ(d["invokeIsFunction"], true);
  // The frozen object still holds the configured word although the script tried to set it to 'x'.
  // Freezing is checked separately because a read-only property alone would not protect the fields
  // of the object it refers to.
  EXPECT_EQ(d["pattern"], (json{{"pattern", "brownfield"}}));
  EXPECT_EQ(d["patternFrozen"], true);
  EXPECT_EQ(d["ipcFrozen"], true);
  EXPECT_EQ(d["metadata"], (json{{"currentWindow", {{"label", "main"}}},
                                 {"currentWebview", {{"label", "main"}}}}));
  EXPECT_EQ(d["path"], (json{{"sep", "/"}, {"delimiter", ":"}}));
  EXPECT_EQ(d["callbacksIsMap"], true);
  // Object.keys lists string keys in creation order and the comparison is ordered. This therefore
  // pins the order too: the built-in namespaces first, then the plug-ins in the order their
  // scripts add them.
  EXPECT_EQ(d["namespaces"], (json{"app", "core", "dpi", "event", "image", "menu", "mocks", "path",
                                   "tray", "webview", "webviewWindow", "window", "autostart", "fs",
                                   "http", "log", "opener", "shell", "updater"}));
  // The path is escaped as one URL component, so its slashes are escaped as well: '/a b/c?.txt'
  // becomes %2Fa%20b%2Fc%3F.txt and the '?' cannot start a query. Without a second argument the
  // scheme is asset.
  EXPECT_EQ(d["src"], (json{"ipc://localhost/%2Fa%20b%2Fc%3F.txt", "asset://localhost/x"}));
}

// A srcdoc frame takes the origin of its parent, which is what lets the page look into
// contentWindow here. In another origin's frame the lookup itself would throw and say nothing
// about the bridge.
TEST_F(PageTest, IframesGetNoBridge) {
  load("<iframe srcdoc='<p>inner</p>'></iframe>");
  ASSERT_TRUE(harness->wait_until([&] {
    return eval("document.querySelector('iframe').contentDocument.readyState") == "complete";
  }));
  EXPECT_EQ(eval("[typeof document.querySelector('iframe').contentWindow.__WENDRO_INTERNALS__,"
                 " typeof document.querySelector('iframe').contentWindow.__WENDRO__]"),
            (json{"undefined", "undefined"}));
}

// The loop starts at 1 to leave out the first API script, the one the plug-in scripts build on.
// The rest must then do nothing: neither create window.__WENDRO__ themselves nor fail with a
// logged error. The scripts are added by hand before load_html because they run as the document
// loads.
TEST_F(PageTest, PluginApiScriptsNeedTheGlobalApi) {
  harness->add_user_script(bridge_marker_script());
  const auto api = global_page_api_scripts();
  for (std::size_t i = 1; i < api.size(); ++i) harness->add_user_script(api[i]);
  ASSERT_TRUE(harness->load_html("<p>x</p>").ok());
  EXPECT_EQ(eval("typeof window.__WENDRO__"), "undefined");
  EXPECT_TRUE(harness->console_with_level("error").empty());
}

TEST_F(PageTest, CustomProtocolCarriesTheCall) {
  serve_ipc_scheme();
  answers["plugin:fs|exists"] = ok_json(R"({"answer":1})");
  test::SchemeResponse text_error;
  // A failing answer with a text body must reject the promise with that text itself, not with an
  // Error object or the status. The page returns the caught value as err, which is compared with
  // the plain string below.
  text_error.content_type = "text/plain";
  text_error.status = 500;
  text_error.body = "missing Origin header";
  answers["fails"] = text_error;
  test::SchemeResponse bytes;
  bytes.content_type = "application/octet-stream";
  bytes.headers = {{"Wendro-Response", "ok"}};
  // The byte 0xff never occurs in valid UTF-8, so a body decoded as text on the way could not come
  // back as 255. The page wraps the result in a Uint8Array, which fits the ArrayBuffer that invoke
  // gives for this content type.
  bytes.body = std::string("\x01\x02\xff", 3);
  answers["bytes"] = bytes;
  load();

  // The five calls are awaited one after another, so the recorded requests stand in this order.
  // The first also passes its own Wendro-Invoke-Key header, to show that a caller's headers are
  // kept except where the bridge sets the same name. The others cover a missing payload, null, raw
  // bytes and bytes nested in an object.
  const json r = run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const ok = await i.invoke('plugin:fs|exists', {path: 'x', m: new Map([['k', 1]])},
        {headers: {'X-Extra': 'y', 'Wendro-Invoke-Key': 'forged'}});
    let err = null;
    try { await i.invoke('fails'); } catch (e) { err = e; }
    const buf = await i.invoke('bytes', null);
    await i.invoke('raw', new Uint8Array([7, 8, 9]));
    await i.invoke('nested', {u: new Uint8Array([7, 8])});
    return {ok, err, buf: Array.from(new Uint8Array(buf)), left: i.callbacks.size};
  )");
  EXPECT_EQ(r["ok"], (json{{"answer", 1}}));
  EXPECT_EQ(r["err"], "missing Origin header");
  EXPECT_EQ(r["buf"], (json{1, 2, 255}));
  EXPECT_EQ(r["left"], 0);  // both callbacks of every call are gone

  ASSERT_EQ(requests.size(), 5u);
  const auto& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  // The command is escaped as a single path component, ':' as %3A and '|' as %7C, so the native
  // side can take the whole rest of the path as the command.
  EXPECT_EQ(first.uri, "ipc://localhost/plugin%3Afs%7Cexists");
  EXPECT_EQ(first.headers.at("content-type"), "application/json");
  ASSERT_EQ(keys.size(), 1u);
  // The value must be the key recorded for this page and not the 'forged' one from the call's
  // options, while the unrelated X-Extra header next to it goes through.
  EXPECT_EQ(first.headers.at("wendro-invoke-key"), keys[0]);
  EXPECT_EQ(first.headers.at("x-extra"), "y");
  // Finding no character outside 0-9 means the id is written as a plain decimal number, with no
  // sign, point or exponent. The two ids must differ because each one selects its own outcome,
  // resolve or reject.
  EXPECT_EQ(first.headers.at("wendro-callback").find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(first.headers.at("wendro-error").find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(first.headers.at("wendro-callback"), first.headers.at("wendro-error"));
  EXPECT_EQ(json::parse(first.body), (json{{"path", "x"}, {"m", {{"k", 1}}}}));
  EXPECT_EQ(requests[1].body, "{}");  // no payload: an empty object
  // An explicit null is sent as null, unlike a missing payload, which becomes an empty object. The
  // two must not be merged.
  EXPECT_EQ(requests[2].body, "null");
  EXPECT_EQ(requests[3].headers.at("content-type"), "application/octet-stream");
  // A top-level Uint8Array is the request body as it stands, with the octet-stream type. The same
  // kind of value inside an object, as in the next check, is turned into a JSON array of numbers
  // because the object has to be JSON.
  EXPECT_EQ(requests[3].body, std::string("\x07\x08\x09", 3));
  EXPECT_EQ(requests[4].body, R"({"u":[7,8]})");
  // No script message and no warning: everything went through the custom scheme and the fallback
  // was never entered.
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(harness->console_with_level("warn").empty());
}

// The transport keeps the scheme URL of the commands a page calls (up to a limit): every
// call, before and past the limit, first or repeated, goes to its own command's URL.
TEST_F(PageTest, EveryCallGoesToItsCommandsUrl) {
  serve_ipc_scheme();
  load();
  // Two passes over 70 names make 140 calls, the second pass repeating each name of the first. For
  // n = 0 the name is 'plugin:c0|x y/%' and for n = 1 it is 'plugin:c1|x y/é', so a stored URL
  // must be right for a literal percent sign, a space and a non-ASCII letter.
  const json sent = run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const names = [];
    for (let pass = 0; pass < 2; pass++) {
      for (let n = 0; n < 70; n++) {
        const name = 'plugin:c' + n + '|x y/' + (n % 3 ? 'é' : '%');
        names.push(name);
        await i.invoke(name);
      }
    }
    return names;
  )");
  ASSERT_EQ(requests.size(), sent.size());
  // The calls were awaited in turn, so request k belongs to name k. A URL kept under the wrong
  // command, or escaped twice, would show as a different name here.
  for (std::size_t k = 0; k < requests.size(); ++k) {
    EXPECT_EQ(command_of(requests[k]), sent[k].get<std::string>()) << "call " << k;
  }
}

TEST_F(PageTest, FailedCustomProtocolSwitchesToScriptMessages) {
  // No "ipc" scheme: every request fails, as it does on the built-in pages.
  load();
  // Both calls are started without awaiting, so they are in flight together when the scheme fails.
  // Their promises are kept on window for later scripts to await, and the final 0 gives the script
  // a plain result instead of a promise.
  eval(R"(
    const i = window.__WENDRO_INTERNALS__;
    window.first = i.invoke('plugin:app|version', {a: 1});
    window.second = i.invoke('plugin:app|name');
    0)");
  ASSERT_TRUE(harness->wait_until([&] { return messages.size() == 2; }));
  const std::string warning =
      "IPC custom protocol failed, Wendro will now use the postMessage interface instead";
  auto warnings = harness->console_with_level("warn");
  ASSERT_EQ(warnings.size(), 2u);  // both calls were pending when the scheme failed
  // rfind with position 0 is a prefix test: the warning may be followed by details of the failure,
  // which are not fixed here.
  EXPECT_EQ(warnings[0].text.rfind(warning, 0), 0u) << warnings[0].text;

  const json m = json::parse(messages[0]);
  std::vector<std::string> names;
  for (const auto& [k, v] : m.items()) names.push_back(k);
  // The JSON library iterates an object in sorted key order, so this list is alphabetical ('_'
  // sorts before the small letters) and says nothing about the order in the text. The exact text
  // is compared in a later test.
  EXPECT_EQ(names, (std::vector<std::string>{"__WENDRO_INVOKE_KEY__", "callback", "cmd", "error",
                                             "options", "payload"}));
  EXPECT_EQ(m["cmd"], "plugin:app|version");
  EXPECT_EQ(m["payload"], (json{{"a", 1}}));
  // The page passed no options, so the flag is the only entry. It tells the receiver that the
  // scheme did not work for this page.
  EXPECT_EQ(m["options"], (json{{"customProtocolIpcBlocked", true}}));
  EXPECT_EQ(m["__WENDRO_INVOKE_KEY__"], keys.at(0));

  // The native side answers with callback scripts.
  const json second = json::parse(messages[1]);
  // The first call is answered through its callback id and the second through its error id, so one
  // promise resolves and the other rejects. The ids come from the parsed messages, as a native
  // receiver would take them.
  eval("window.__WENDRO_INTERNALS__.runCallback(" + m["callback"].dump() + ", '0.0.2');" +
       "window.__WENDRO_INTERNALS__.runCallback(" + second["error"].dump() + ", 'nope'); 0");
  EXPECT_EQ(run("return await window.first;"), "0.0.2");
  EXPECT_EQ(run("try { await window.second; return 'resolved'; } catch (e) { return e; }"), "nope");

  // Later calls go straight to script messages, without a warning.
  eval("window.__WENDRO_INTERNALS__.invoke('x', {}, {headers: {h: 'v'}}); 0");
  ASSERT_TRUE(harness->wait_until([&] { return messages.size() == 3; }));
  EXPECT_EQ(json::parse(messages[2])["options"],
            (json{{"headers", {{"h", "v"}}}, {"customProtocolIpcBlocked", true}}));
  // Something that must not happen cannot be waited for, so the loop runs a little longer before
  // the count is read. It must still be the two warnings of the calls that were pending at the
  // failure.
  harness->pump(50);
  EXPECT_EQ(harness->console_with_level("warn").size(), 2u);
}

// A script message's text is the serialiser's JSON of the whole message, byte for byte, for
// every kind of payload, for calls with options, odd ids or commands, and on pages that
// changed Object.prototype (the reference below is the serialiser as the native side and
// the hosted application expect it; a faster writer must keep to it).
TEST_F(PageTest, ScriptMessageTextsAreTheSerialisersToTheByte) {
  // The first call fails over and becomes messages[0]. The cases after it use postMessage
  // directly, so case i is found at messages[1 + i].
  load();  // no "ipc" scheme: calls go as script messages once the first one has failed
  eval("window.__WENDRO_INTERNALS__.invoke('first'); 0");
  ASSERT_TRUE(harness->wait_until([&] { return messages.size() == 1; }));
  // JSON.stringify calls toJSON before the replacer and passes the property's key, so the whole
  // message must be the root. A payload whose toJSON returns 'key:' + k gives "key:payload",
  // whereas the same payload serialised alone would see an empty key. With the conversion method
  // on Object.prototype the root itself is converted, and the whole text becomes "converted" in
  // quotes. The key is spliced in through dump() so that it forms a valid script string literal.
  const json expected = run(R"(
    const key = )" + json(keys.at(0)).dump() +
                            R"(;
    // The serialiser over the whole message, as it was.
    function reference(cmd, callback, error, options, payload) {
      return JSON.stringify({cmd, callback, error,
          options: Object.assign({}, options, {customProtocolIpcBlocked: true}),
          payload, __WENDRO_INVOKE_KEY__: key}, function (_k, value) {
        if (value instanceof Map) return Object.fromEntries(value.entries());
        if (value instanceof Uint8Array) return Array.from(value);
        if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
        if (typeof value === 'object' && value !== null && '__WENDRO_TO_IPC_KEY__' in value &&
            typeof value['__WENDRO_TO_IPC_KEY__'] === 'function') {
          return value['__WENDRO_TO_IPC_KEY__']();
        }
        return value;
      });
    }
    class Point { constructor() { this.x = 1; this.y = [2, 'three']; } }
    const ch = new window.__WENDRO__.core.Channel();
    const cases = [
      ['e2e_echo', 7, 8, undefined, {value: 'ping 1'}],
      ['c', 4294967295, 0, undefined, {map: new Map([['a', 1], ['b', new Map([['c', 2]])]]),
          bytes: new Uint8Array([1, 2]), buffer: new Uint8Array([3, 4]).buffer,
          custom: {__WENDRO_TO_IPC_KEY__() { return 'custom'; }}, channel: ch}],
      ['c', 1, 2, undefined, {toJSON(k) { return 'key:' + k; }}],
      ['c', 1, 2, undefined, {inner: {toJSON(k) { return [k]; }}, d: new Date(0)}],
      ['c', 1, 2, undefined, undefined],
      ['c', 1, 2, undefined, function () {}],
      ['c', 1, 2, undefined, [1, 'a', null, undefined, () => 1, -0, 1e21, NaN, Infinity]],
      ['c', 1, 2, undefined, 'quote " slash \\ \u2028 é 😀'],
      ['c', 1, 2, undefined, new Map([['k', new Uint8Array([9])]])],
      ['c', 1, 2, undefined, new Uint8Array([5, 6])],
      ['c', 1, 2, undefined, new Point()],
      ['c', 1, 2, undefined, 12.5],
      ['c', 1, 2, undefined, null],
      ['c', 1, 2, {headers: {h: 'v'}}, {a: 1}],
      ['c', 1, 2, {headers: new Map([['h', 'v']])}, {a: 1}],
      ['c', 1, 2, {}, {a: 1}],
      [5, 1, 2, undefined, {a: 1}],
      ['c', NaN, 1.5, undefined, {a: 1}],
      ['c', '1', 2, undefined, {a: 1}],
      ['"odd\ncmd"', 1, 2, undefined, {a: 1}],
      // Plain data, written without the conversions, and its near misses.
      ['c', 1, 2, undefined, {value: {i: 3, s: 'x', n: null, t: true, a: [{b: [1.5, -0]}]}}],
      ['c', 1, 2, undefined, {b: 1, 2: 'two', a: 3, 1: 'one', 4294967295: 'big'}],
      ['c', 1, 2, undefined, JSON.parse('{"__proto__": {"x": 1}, "a": 2}')],
      ['c', 1, 2, undefined, Object.assign(Object.create(null), {a: 1})],
      ['c', 1, 2, undefined, {a: undefined, b: 1}],
      ['c', 1, 2, undefined, {a: [1, , 3]}],
      ['c', 1, 2, undefined, {a: [undefined], f() {}}],
      ['c', 1, 2, undefined, {a: Array.from({length: 300}, (_, i) => i)}],
      ['c', 1, 2, undefined, {a: {map: new Map([['k', 1]])}}],
      ['c', 1, 2, undefined, {get a() { return 'got'; }, b: 1}],
      ['c', 1, 2, undefined, {}],
      ['c', 1, 2, {headers: {h: 'v', n: 1}}, {a: [{}, []]}],
    ];
    const texts = [];
    const send = (c) => {
      texts.push(reference(...c));
      window.__WENDRO_INTERNALS__.postMessage(
          {cmd: c[0], callback: c[1], error: c[2], options: c[3], payload: c[4]});
    };
    for (const c of cases) send(c);
    // A page that gave every object a toJSON or a conversion.
    Object.prototype.toJSON = function (k) { return k === '' ? this : 'j:' + k; };
    send(['c', 1, 2, undefined, {a: {b: 1}}]);
    delete Object.prototype.toJSON;
    Object.prototype.__WENDRO_TO_IPC_KEY__ = function () { return 'converted'; };
    send(['c', 1, 2, undefined, {a: 1}]);
    delete Object.prototype.__WENDRO_TO_IPC_KEY__;
    Array.prototype.toJSON = function () { return 'array'; };
    send(['c', 1, 2, undefined, {a: [1, 2]}]);
    delete Array.prototype.toJSON;
    return texts;
  )");
  ASSERT_TRUE(expected.is_array());
  // The expected count includes the three messages sent while a prototype was changed, as send
  // records a reference text for those too.
  ASSERT_TRUE(harness->wait_until([&] { return messages.size() == 1 + expected.size(); }));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The texts are compared as strings, since parsing would hide differences in key order and
    // number format. For the payload with keys b, 2, a, 1 and 4294967295, array indexes come first
    // in rising order and the rest in insertion order: 1, 2, b, a, 4294967295. The last one is
    // just past the largest array index and so counts as an ordinary name.
    EXPECT_EQ(messages[1 + i], expected[i].get<std::string>()) << "case " << i;
  }
  // A cycle is refused as the serialiser refuses it, and nothing is sent.
  EXPECT_EQ(run(R"(
    const o = {a: [1]};
    o.a.push(o);
    try {
      window.__WENDRO_INTERNALS__.postMessage({cmd: 'c', callback: 1, error: 2, payload: o});
      return 'sent';
    } catch (e) {
      return e.constructor.name;
    })"),
            "TypeError");
  harness->pump(50);
  // The refused message must not have left in part or later, so the count is the same as before
  // the cycle was tried.
  EXPECT_EQ(messages.size(), 1 + expected.size());
}

// No scheme is served, so the call falls back to a script message and its payload can be read from
// messages[0]. The channel's id is random, so the page keeps it on window for the expected value
// to be built from.
TEST_F(PageTest, SerializerReplacesSpecialValues) {
  load();
  eval(R"(
    const ch = new window.__WENDRO__.core.Channel();
    window.channelId = ch.id;
    window.__WENDRO_INTERNALS__.invoke('probe', {
      map: new Map([['a', 1], ['b', new Map([['c', 2]])]]),
      bytes: new Uint8Array([1, 2]),
      buffer: new Uint8Array([3, 4]).buffer,
      custom: {__WENDRO_TO_IPC_KEY__() { return 'custom'; }},
      channel: ch,
      plain: [1, 'two', null],
    });
    0)");
  ASSERT_TRUE(harness->wait_until([&] { return messages.size() == 1; }));
  const json channel_id = eval("window.channelId");
  // What the serialiser puts in place of a value is itself walked again, which is how the Map
  // inside the Map also becomes an object. A channel with id 12 would appear as "__CHANNEL__:12".
  EXPECT_EQ(json::parse(messages[0])["payload"],
            (json{{"map", {{"a", 1}, {"b", {{"c", 2}}}}},
                  {"bytes", {1, 2}},
                  {"buffer", {3, 4}},
                  {"custom", "custom"},
                  {"channel", "__CHANNEL__:" + channel_id.dump()},
                  {"plain", {1, "two", nullptr}}}));
}

// An answer may arrive for a callback that no longer exists, for instance after a reload. It must
// not throw into the page, and the warning names the id so that the lost answer can be traced.
TEST_F(PageTest, UnknownCallbackIdOnlyWarns) {
  load();
  eval("window.__WENDRO_INTERNALS__.runCallback(4242, 'late'); 0");
  ASSERT_TRUE(harness->wait_until([&] { return !harness->console_with_level("warn").empty(); }));
  EXPECT_NE(harness->console_with_level("warn")[0].text.find("4242"), std::string::npos);
}

TEST_F(PageTest, OnceCallbacksRemoveThemselves) {
  load();
  // The handler itself looks up its own id and finds nothing, so a once callback is removed before
  // it runs, not after. The repeating callback survives both runs and goes when unregistered. Ids
  // must fit 32 unsigned bits because the native side reads them as such.
  EXPECT_EQ(run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const seen = [];
    const once = i.transformCallback((d) => seen.push(['once', d, i.callbacks.has(once)]), true);
    const many = i.transformCallback((d) => seen.push(['many', d]));
    i.runCallback(once, 1);
    i.runCallback(many, 2);
    i.runCallback(many, 3);
    i.unregisterCallback(many);
    return {seen, hasOnce: i.callbacks.has(once), hasMany: i.callbacks.has(many),
            u32: Number.isInteger(once) && once >= 0 && once <= 0xFFFFFFFF};
  )"),
            (json{{"seen", {{"once", 1, false}, {"many", 2}, {"many", 3}}},
                  {"hasOnce", false},
                  {"hasMany", false},
                  {"u32", true}}));
}

// Callback ids are random; one that repeats an id still registered is drawn again, so no
// registration overwrites another and every call's answer finds its promise.
TEST_F(PageTest, RepeatedRandomIdsAreDrawnAgain) {
  serve_ipc_scheme();
  load();
  // The 64 register-and-unregister rounds use up ids drawn before the replacement. After that a
  // four-element request would be filled with 1, 1, 2, 2, so a second registration meets an id
  // still in use and has to draw again. The three test callbacks are never run, which keeps their
  // ids taken. Deleting the replacement uncovers the built-in method on the prototype.
  const json r = run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const before = i.callbacks.size;
    // From the next refill of the id pool on, every value comes twice: 1, 1, 2, 2, ...
    let next = 1;
    window.crypto.getRandomValues = (a) => {
      for (let k = 0; k < a.length; k++) a[k] = next + (k >> 1);
      next += a.length / 2;
      return a;
    };
    for (let k = 0; k < 64; k++) i.unregisterCallback(i.transformCallback(() => {}));
    const ids = [0, 1, 2].map(() => i.transformCallback(() => {}, true));
    const registered = i.callbacks.size - before;
    ids.forEach(i.unregisterCallback);
    const all = Promise.all([i.invoke('a'), i.invoke('b'), i.invoke('c'), i.invoke('d')]);
    // Long enough for a machine busy with other tests; a lost answer never comes.
    const settled = await Promise.race(
        [all.then(() => true), new Promise((done) => setTimeout(() => done(false), 10000))]);
    delete window.crypto.getRandomValues;
    return {distinct: new Set(ids).size, registered, settled, left: i.callbacks.size - before};
  )");
  EXPECT_EQ(r["distinct"], 3);
  // Counting entries as well as distinct ids catches a registration that silently replaced another
  // one in the map.
  EXPECT_EQ(r["registered"], 3);
  EXPECT_EQ(r["settled"], true);
  // Each of the four calls registers a callback and an error handler, and all eight must be gone
  // once the answers are in.
  EXPECT_EQ(r["left"], 0);
}

// A message ahead of its turn is held: index 2 comes first, index 0 is handed over at once, and
// index 1 then releases both m1 and m2. The end marker's index is the number of messages before
// it, so with end at 3 the channel stays registered until indexes 0, 1 and 2 are delivered.
TEST_F(PageTest, ChannelDeliversInIndexOrderAndEndsAfterTheLastMessage) {
  load();
  // The script stores copies made with slice, because got keeps growing and every step would
  // otherwise show the final list. In the second channel c is held back until b arrives, and only
  // then may the callback be removed. The last comparison shows that plain JSON.stringify also
  // gives the channel's string form.
  EXPECT_EQ(run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const got = [];
    const ch = new window.__WENDRO__.core.Channel((m) => got.push(m));
    const steps = [];
    i.runCallback(ch.id, {message: 'm2', index: 2});
    i.runCallback(ch.id, {message: 'm0', index: 0});
    steps.push(got.slice());
    i.runCallback(ch.id, {message: 'm1', index: 1});
    steps.push(got.slice());
    i.runCallback(ch.id, {end: true, index: 3});
    steps.push(i.callbacks.has(ch.id));

    // The end marker may overtake messages fetched later.
    const late = [];
    const ch2 = new window.__WENDRO__.core.Channel((m) => late.push(m));
    i.runCallback(ch2.id, {message: 'a', index: 0});
    i.runCallback(ch2.id, {end: true, index: 3});
    i.runCallback(ch2.id, {message: 'c', index: 2});
    const before = i.callbacks.has(ch2.id);
    i.runCallback(ch2.id, {message: 'b', index: 1});
    return {steps, late, before, after: i.callbacks.has(ch2.id),
            json: JSON.stringify({c: ch2}) === JSON.stringify({c: '__CHANNEL__:' + ch2.id})};
  )"),
            (json{{"steps", {{"m0"}, {"m0", "m1", "m2"}, false}},
                  {"late", {"a", "b", "c"}},
                  {"before", true},
                  {"after", false},
                  {"json", true}}));
}

TEST_F(PageTest, EarlyCallsWaitForIpc) {
  // Only the marker and the callbacks part of the core: `ipc` comes later.
  harness->add_user_script(bridge_marker_script());
  // The core script is a template: os_name is filled in as a quoted script string, and the
  // function around it keeps its declarations out of the page's globals.
  harness->add_user_script(
      "(function () {" +
      render_script_template(scripts::core_invoke_js, {{"os_name", js_string("linux")}}) + "})();");
  ASSERT_TRUE(harness->load_html("<p>x</p>").ok());
  // Two calls are made while ipc is missing, and 120 ms later nothing may have been sent. Once ipc
  // is defined they must go out in their original order. The third call is followed by the return
  // with no wait between, so it counts only if invoke reaches an existing ipc synchronously.
  const json r = run(R"(
    const i = window.__WENDRO_INTERNALS__;
    const sent = [];
    i.invoke('first', {n: 1});
    i.invoke('second');
    await new Promise((r) => setTimeout(r, 120));
    const before = sent.length;
    const t0 = performance.now();
    Object.defineProperty(i, 'ipc', {value: (m) => sent.push([m.cmd, m.payload, performance.now() - t0])});
    await new Promise((r) => setTimeout(r, 150));
    i.invoke('third');
    return {before, cmds: sent.map((s) => [s[0], s[1]]), delay: sent[0] ? sent[0][2] : -1};
  )");
  EXPECT_EQ(r["before"], 0);
  // The arrays are spelled out with json::array because the library reads a braced list of pairs
  // that start with a string as an object.
  EXPECT_EQ(r["cmds"], json::array({json::array({"first", {{"n", 1}}}),
                                    json::array({"second", json::object()}),
                                    json::array({"third", json::object()})}));
  EXPECT_LT(r["delay"].get<double>(), 100.0);  // the 50 ms check picks them up
}

TEST_F(PageTest, DragRegionStartsDragsAndToggles) {
  serve_ipc_scheme();
  load(R"(<div id="d" data-wendro-drag-region></div>
          <div id="f" data-wendro-drag-region="false"></div>
          <div id="p" data-wendro-drag-region><span id="c">child</span></div>)");
  // dispatchEvent returns false when a handler called preventDefault, so the negation makes press
  // return true for a handled press. The detail value is the click count: 1 starts a drag, 2
  // toggles maximising.
  const json prevented = run(R"(
    const press = (id, detail, button = 0) => !document.getElementById(id).dispatchEvent(
        new MouseEvent('mousedown', {bubbles: true, cancelable: true, button, detail}));
    return [press('d', 1), press('d', 2), press('d', 3), press('d', 1, 2), press('f', 1),
            press('c', 1)];
  )");
  // Not handled are a third click, the button with number 2, the region marked "false", and a
  // press on a child, because the child does not carry the attribute itself.
  EXPECT_EQ(prevented, (json{true, true, false, false, false, false}));
  ASSERT_TRUE(harness->wait_until([&] { return requests.size() >= 2; }));
  // After the two expected requests the loop runs on for a moment, so that an extra one from the
  // unhandled presses would have time to show up before the exact count.
  harness->pump(100);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(command_of(requests[0]), "plugin:window|start_dragging");
  EXPECT_EQ(command_of(requests[1]), "plugin:window|internal_toggle_maximize");
  EXPECT_EQ(requests[0].body, "{}");
}

TEST_F(PageTest, EventsReachRegisteredListenersUntilUnregistered) {
  load();
  eval(R"(
    window.got = [];
    window.handlerId = window.__WENDRO_INTERNALS__.transformCallback((e) => got.push(
        {event: e.event, payload: e.payload, id: e.id}));
    window.otherId = window.__WENDRO_INTERNALS__.transformCallback((e) => got.push({other: e.id}));
    0)");
  // The ids are fetched into C++ because the registration scripts, built on the native side,
  // contain them as numbers.
  const auto handler = eval("window.handlerId").get<std::uint32_t>();
  const auto other = eval("window.otherId").get<std::uint32_t>();
  eval(listen_registration_script("my-event", 5, R"({"kind":"Any"})", handler));
  eval(listen_registration_script("my-event", 6, R"({"kind":"Window","label":"main"})", other));
  // Listeners are stored by event name and then by event id, each with its target and the callback
  // to run.
  EXPECT_EQ(eval("window.__internal_unstable_listeners_object_id__['my-event'][6]"),
            (json{{"target", {{"kind", "Window"}, {"label", "main"}}}, {"handlerId", other}}));
  // Delivery follows the order of the id list, so 6 runs before 5, and id 7, which has no
  // listener, is passed over. The next script delivers an event that has no entry at all, which
  // must not throw.
  eval(event_delivery_script("my-event", R"({"x":1})", {6, 5, 7}));
  eval(event_delivery_script("nobody-listens", "null", {5}));
  EXPECT_EQ(eval("window.got"),
            (json{{{"other", 6}}, {{"event", "my-event"}, {"payload", {{"x", 1}}}, {"id", 5}}}));

  eval(
      "window.__WENDRO_EVENT_PLUGIN_INTERNALS__.unregisterListener('my-event', 5);"
      "window.__WENDRO_EVENT_PLUGIN_INTERNALS__.unregisterListener('unknown', 1); 0");
  // Unregistering the listener also removes its callback, so the closure is not kept for the life
  // of the page.
  EXPECT_EQ(eval("window.__WENDRO_INTERNALS__.callbacks.has(window.handlerId)"), false);
  eval("window.got = []; 0");
  eval(event_delivery_script("my-event", "2", {5}));
  harness->pump(20);
  EXPECT_EQ(eval("window.got"), json::array());
  // Running the removed callback id would have warned, so the silence shows that delivery stopped
  // at the listener table and did not get as far as the callback.
  EXPECT_TRUE(harness->console_with_level("warn").empty());
}

TEST_F(PageTest, LinkClicksGoToTheirPlugins) {
  serve_ipc_scheme();
  load(R"(<a id="blank" href="https://example.com/a" target="_blank">a</a>
          <a id="plain" href="https://example.com/b">b</a>
          <a id="frag" href="#here">c</a>
          <a id="mail" href="mailto:x@example.com">d</a>)");
  // As with the drag test, true means that the script took over the click. A _blank target is
  // handled without modifier keys; a plain link needs Ctrl or Shift. Ctrl with Alt, and a bare
  // fragment link, are left to the browser.
  const json prevented = run(R"(
    const click = (id, init) => !document.getElementById(id).dispatchEvent(
        new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, button: 0}, init)));
    return [click('blank', {}), click('plain', {ctrlKey: true}), click('mail', {shiftKey: true}),
            click('plain', {ctrlKey: true, altKey: true}), click('frag', {})];
  )");
  EXPECT_EQ(prevented, (json{true, true, true, false, false}));
  ASSERT_TRUE(harness->wait_until([&] { return requests.size() >= 3; }));
  harness->pump(100);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(command_of(requests[0]), "plugin:shell|open");
  // The two plug-ins name their argument differently: the shell command takes "path", the opener
  // takes "url". Swapping the commands without the keys would send a body that the receiver does
  // not expect.
  EXPECT_EQ(json::parse(requests[0].body), (json{{"path", "https://example.com/a"}}));
  EXPECT_EQ(command_of(requests[1]), "plugin:opener|open_url");
  EXPECT_EQ(json::parse(requests[1].body), (json{{"url", "https://example.com/b"}}));
  EXPECT_EQ(json::parse(requests[2].body), (json{{"url", "mailto:x@example.com"}}));
}

}  // namespace
}  // namespace wendro::page
