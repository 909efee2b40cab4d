"""Pages of an origin that holds no grants, from a second HTTPS server on loopback: as a
frame inside the hosted page that is handed the page key, and as the window's own
document. They get no bridge, no key that works and no stored answer; the hosted page,
back again, gets a new key and every call works."""
import json
import unittest

from harness import HOSTED, PORT, HostedServer, Program

OTHER_PORT = PORT + 10
OTHER = f"https://localhost:{OTHER_PORT}"

# This document's page key, as the relay announces it to the page.
KEY_JS = """
const key = await new Promise((resolve) => {
  document.addEventListener('wendro-ipc-key', (e) => resolve(e.detail), {once: true});
  document.dispatchEvent(new CustomEvent('wendro-ipc-key-request'));
});
"""

# The frame takes the key from its parent and tries every road with it.
FRAME_PAGE = """<!doctype html><title>Frame</title><p>frame</p><script>
window.addEventListener('message', async (e) => {
  const {key, baseDir} = e.data;
  const out = {};
  const handlers = window.webkit && window.webkit.messageHandlers;
  out.handler = !!(handlers && handlers.ipc);
  out.internals = typeof window.__WENDRO_INTERNALS__;
  if (out.handler) {
    handlers.ipc.postMessage(JSON.stringify({cmd: 'plugin:fs|write_text_file', callback: 1,
      error: 2, payload: {path: 'from-message.txt', data: 'x', options: {baseDir}},
      options: null, __WENDRO_INVOKE_KEY__: key}));
  }
  const call = async (cmd, body) => {
    try {
      const r = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST', body,
        headers: {'Content-Type': 'application/json', 'Wendro-Invoke-Key': key,
                  'Wendro-Callback': '1', 'Wendro-Error': '2'}});
      return [r.status, r.headers.get('Wendro-Response'), await r.text()];
    } catch (err) { return ['failed', String(err)]; }
  };
  out.write = await call('plugin:fs|write_text_file',
      JSON.stringify({path: 'from-scheme.txt', data: 'x', options: {baseDir}}));
  out.kiosk = await call('set_kiosk_mode', JSON.stringify({enabled: true}));
  out.fetch = await call('plugin:__WENDRO_CHANNEL__|fetch', '{}');
  out.blob = await call('has_printer', new Blob(['{}']));
  parent.postMessage(out, '*');
});
</script>"""

PLAIN_PAGE = "<!doctype html><title>Other</title><p>another origin</p>"

FRAME_JS = KEY_JS + """
const fs = window.__WENDRO__.fs;
const baseDir = fs.BaseDirectory.AppData;
const frame = document.createElement('iframe');
const loaded = new Promise((r) => (frame.onload = r));
frame.src = other + '/frame';
document.body.appendChild(frame);
await loaded;
const answer = new Promise((r) => window.addEventListener('message', (e) => r(e.data), {once: true}));
frame.contentWindow.postMessage({key, baseDir}, '*');
const out = await answer;
// The same write from the hosted page itself goes through.
await window.__WENDRO_INTERNALS__.invoke('plugin:fs|write_text_file',
    {path: 'own.txt', data: 'x', options: {baseDir}});
out.exists = [await fs.exists('from-message.txt', {baseDir}),
              await fs.exists('from-scheme.txt', {baseDir}), await fs.exists('own.txt', {baseDir})];
return out;
"""

# What a page of another origin in the window finds, and what its calls with a key it
# learnt earlier get (nothing: they are dropped for a wrong key).
FOREIGN_TOP_JS = """
let keyAnswered = false;
document.addEventListener('wendro-ipc-key', () => (keyAnswered = true));
document.dispatchEvent(new CustomEvent('wendro-ipc-key-request'));  // a relay answers at once
const handlers = window.webkit && window.webkit.messageHandlers;
const probe = {wendro: typeof window.__WENDRO__, internals: typeof window.__WENDRO_INTERNALS__,
               ipc: typeof window.ipc, handler: !!(handlers && handlers.ipc), keyAnswered};
const pending = new Promise((r) => setTimeout(() => r('pending'), 1000));
const call = (cmd, body) => fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST',
    body, headers: {'Content-Type': 'application/json', 'Wendro-Invoke-Key': old,
                    'Wendro-Callback': '1', 'Wendro-Error': '2'}})
  .then((r) => 'answered ' + r.status, () => 'failed');
probe.calls = await Promise.all([
  call('set_kiosk_mode', JSON.stringify({enabled: true})),
  call('plugin:__WENDRO_CHANNEL__|fetch', '{}'),
  call('has_printer', new Blob(['{}'])),
].map((c) => Promise.race([c, pending])));
return probe;
"""

CALLS_JS = """
const i = window.__WENDRO_INTERNALS__;
return [await i.invoke('e2e_echo', {value: 'back'}), typeof await i.invoke('has_printer'),
        await i.invoke('plugin:fs|exists', {path: 'nothing-here.txt',
                                           options: {baseDir: window.__WENDRO__.fs.BaseDirectory.AppData}})];
"""

# The hosted page's channel fetch is held back (the page's fetch of it never goes), so the
# stored message stays unfetched; its id is kept for the next document.
UNFETCHED_JS = """
const realFetch = window.fetch;
let seen = null;
window.fetch = (url, init) => {
  if (String(url).includes('__WENDRO_CHANNEL__')) {
    seen = new Headers(init.headers).get('Wendro-Channel-Id');
    return new Promise(() => {});
  }
  return realFetch(url, init);
};
const ch = new window.__WENDRO__.core.Channel();
ch.onmessage = () => {};
await window.__WENDRO_INTERNALS__.invoke('e2e_channel', {onMessage: ch, sizes: [20000]});
for (let i = 0; i < 200 && seen === null; i++) await new Promise((r) => setTimeout(r, 50));
return seen;
"""

FETCH_OLD_JS = """
try {
  return await window.__WENDRO_INTERNALS__.invoke('plugin:__WENDRO_CHANNEL__|fetch', null,
                                                  {headers: {'Wendro-Channel-Id': id}});
} catch (e) { return 'error: ' + e; }
"""


class ForeignOrigins(unittest.TestCase):
    def setUp(self):
        self.hosted = HostedServer().start()
        self.hosted.route("/second", "<!doctype html><title>Second</title><p>second</p>")
        self.other = HostedServer(port=OTHER_PORT)
        self.other.route("/frame", FRAME_PAGE)
        self.other.route("/page", PLAIN_PAGE)
        self.other.start()
        self.program = Program().start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=15)
        self.program.wait_ready()

    def tearDown(self):
        self.program.stop()
        self.hosted.stop()
        self.other.stop()

    def test_frame_handed_the_key_gets_nothing(self):
        out = self.program.eval(f"const other = {json.dumps(OTHER)};" + FRAME_JS)
        self.assertFalse(out["handler"])
        self.assertEqual(out["internals"], "undefined")
        for name, command in (("write", "plugin:fs|write_text_file"), ("kiosk", "set_kiosk_mode"),
                              ("fetch", "plugin:__WENDRO_CHANNEL__|fetch"),
                              ("blob", "has_printer")):
            self.assertEqual(out[name], [200, "error",
                                         json.dumps(f"Command {command} not allowed by ACL")],
                             name)
        self.assertEqual(out["exists"], [False, False, True])
        # The program is still there and answers.
        self.assertEqual(self.program.eval(
            "return await window.__WENDRO_INTERNALS__.invoke('e2e_echo', {value: 1})"), 1)

    def test_window_on_another_origin_has_no_bridge_and_back_gets_a_new_key(self):
        old = self.program.eval(KEY_JS + "return key;")
        self.assertEqual(len(old), 20)
        self.program.eval(f"location.href = {json.dumps(OTHER + '/page')}; return 1")
        self.program.wait_for_uri(OTHER + "/page")
        self.program.wait_ready()
        probe = self.program.eval(f"const old = {json.dumps(old)};" + FOREIGN_TOP_JS)
        self.assertEqual(probe["calls"], ["pending"] * 3)
        del probe["calls"]
        self.assertEqual(probe, {"wendro": "undefined", "internals": "undefined",
                                 "ipc": "undefined", "handler": False, "keyAnswered": False})
        self.assertIn(json.dumps(old), self.program.stderr())  # dropped for a wrong key

        self.program.eval("history.back(); return 1")
        self.program.wait_for_uri(HOSTED + "/login")
        self.program.wait_ready()
        new = self.program.wait_for(lambda: self.program.eval(KEY_JS + "return key;"),
                                    what="the hosted page's key")
        self.assertNotEqual(new, old)
        self.assertEqual(self.program.eval(CALLS_JS), ["back", "boolean", False])
        # A move within the document keeps it, and its key.
        self.program.eval("location.hash = '#moved'; history.pushState({}, '', '/login?x'); return 1")
        self.assertEqual(self.program.eval(CALLS_JS), ["back", "boolean", False])

    def test_answer_left_unfetched_is_gone_after_navigation(self):
        payload_id = self.program.eval(UNFETCHED_JS)
        self.assertIsNotNone(payload_id)
        self.assertGreater(int(payload_id), 2**32)  # 64 random bits, not a counter
        self.program.eval(f"location.href = {json.dumps(HOSTED + '/second')}; return 1")
        self.program.wait_for_uri(HOSTED + "/second")
        self.program.wait_ready()
        self.assertEqual(self.program.eval(f"const id = {json.dumps(payload_id)};" + FETCH_OLD_JS),
                         "error: data not found")


if __name__ == "__main__":
    unittest.main()
