"""Hostile messages from real pages on both bridge roads: values nested far past the
reader's limit, and a message of many keys. The program answers (or drops) them and the
next ordinary call still answers."""
import unittest

from harness import HOSTED, HostedServer, Program

DEPTH_ERROR = "recursion limit exceeded"

# A payload nested 100,000 arrays deep, as text: JSON.stringify of such a value would
# itself run out of stack in the page.
DEEP_JS = "const deep = '['.repeat(100000) + ']'.repeat(100000);"

# Script-message road: the page posts the text itself; the answer is a console error.
SCRIPT_MESSAGE_JS = DEEP_JS + """
const errors = [];
const error = console.error;
console.error = (...a) => { errors.push(a.map(String).join(' ')); error.apply(console, a); };
let answered = false;
const cb = window.__WENDRO_INTERNALS__.transformCallback(() => { answered = true; }, true);
const er = window.__WENDRO_INTERNALS__.transformCallback(() => { answered = true; }, true);
try {
  window.ipc.postMessage('{"cmd":"e2e_echo","callback":' + cb + ',"error":' + er +
      ',"payload":{"value":' + deep + '},"options":null,"__WENDRO_INVOKE_KEY__":"x"}');
  for (let i = 0; i < 100 && errors.length === 0; i++) await new Promise(r => setTimeout(r, 50));
} finally { console.error = error; }
const after = await window.__WENDRO_INTERNALS__.invoke('e2e_echo', {value: 'still here'});
return {errors, answered, after};
"""

# Many keys by script message: read whole, then dropped for its wrong page key.
MANY_KEYS_JS = """
const keys = [];
for (let i = 0; i < 200000; i++) keys.push('"k' + i + '":0');
window.ipc.postMessage('{' + keys.join(',') + ',"cmd":"e2e_echo","callback":1,"error":2,' +
    '"payload":{},"__WENDRO_INVOKE_KEY__":"MANY-KEYS-WRONG-KEY"}');
return await window.__WENDRO_INTERNALS__.invoke('e2e_echo', {value: 'after many keys'});
"""

# URL-scheme road: the page's own script learns the page key from the transport's request
# (as any script of the page could) and posts the deep body itself.
SCHEME_JS = DEEP_JS + """
let key = null;
const realFetch = window.fetch;
window.fetch = (url, init) => {
  key = new Headers(init.headers).get('Wendro-Invoke-Key');
  return realFetch(url, init);
};
try { await window.__WENDRO_INTERNALS__.invoke('e2e_echo', {value: 1}); }
finally { window.fetch = realFetch; }
const response = await fetch('ipc://localhost/e2e_echo', {
  method: 'POST', body: deep,
  headers: {'Content-Type': 'application/json', 'Wendro-Invoke-Key': key,
            'Wendro-Callback': '1', 'Wendro-Error': '2'}});
const text = await response.text();
const after = await window.__WENDRO_INTERNALS__.invoke('e2e_echo', {value: 'still here'});
return {haveKey: key !== null, status: response.status, text, after};
"""


class HostilePages(unittest.TestCase):
    def test_deep_script_message_gets_a_console_error(self):
        program = Program().start()  # no hosted server: the offline page, script messages
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            result = program.eval(SCRIPT_MESSAGE_JS)
            self.assertEqual(len(result["errors"]), 1, result["errors"])
            self.assertIn(DEPTH_ERROR, result["errors"][0])
            self.assertFalse(result["answered"])
            self.assertEqual(result["after"], "still here")

            self.assertEqual(program.eval(MANY_KEYS_JS), "after many keys")
            program.wait_for(lambda: "MANY-KEYS-WRONG-KEY" in program.stderr(),
                             what="the wrong-key line")
        finally:
            program.stop()

    def test_deep_scheme_body_gets_the_error_answer(self):
        server = HostedServer().start()
        program = Program().start()
        try:
            program.wait_for_uri(HOSTED + "/login", timeout=15)
            program.wait_ready()
            result = program.eval(SCHEME_JS)
            self.assertTrue(result["haveKey"])
            self.assertEqual(result["status"], 500)
            self.assertIn(DEPTH_ERROR, result["text"])
            self.assertEqual(result["after"], "still here")
        finally:
            program.stop()
            server.stop()


if __name__ == "__main__":
    unittest.main()
