"""Page calls over the bridge from a built-in page (local) and a hosted page (remote), on
both transports, with the real page scripts and access check; a page of another origin
gets no bridge."""
import json
import os
import subprocess
import unittest

from harness import (HOSTED, PORT, HostedServer, Program, ensure_window_manager,
                     x11_window_state)

# A page of another origin: plain HTTP on a port of this run's own range that no other
# server of the end-to-end tests takes.
OTHER_PORT = PORT + 3
OTHER = f"http://localhost:{OTHER_PORT}"

SWITCH_WARNING = "IPC custom protocol failed, Wendro will now use the postMessage interface instead"

# Runs `calls` (a list of [command, args]) one after another and returns, for each, the
# answer or the rejection, plus the console warnings written meanwhile.
CALLS_JS = """
const calls = %s;
const warnings = [];
const warn = console.warn;
console.warn = (...a) => { warnings.push(a.map(String).join(' ')); warn.apply(console, a); };
const out = [];
try {
  for (const [cmd, args] of calls) {
    try { out.push({ok: await window.__WENDRO_INTERNALS__.invoke(cmd, args)}); }
    catch (e) { out.push({error: e}); }
  }
} finally { console.warn = warn; }
return {out, warnings};
"""


def run_calls(program, calls):
    return program.eval(CALLS_JS % json.dumps(calls))


CHANNEL_JS = """
const got = [];
const ch = new window.__WENDRO__.core.Channel();
ch.onmessage = (m) => got.push([m.n, m.data.length]);
await window.__WENDRO_INTERNALS__.invoke('e2e_channel', {onMessage: ch, sizes: [10, 20000, 10]});
// The three messages, then the end marker, which lets the page's callback go.
for (const end = Date.now() + 20000;
     Date.now() < end && (got.length < 3 || window.__WENDRO_INTERNALS__.callbacks.has(ch.id));)
  await new Promise(r => setTimeout(r, 50));
return {got, registered: window.__WENDRO_INTERNALS__.callbacks.has(ch.id)};
"""


def start_program():
    """The program, with CUPS pointed at a scheduler that is not there: no printer."""
    program = Program()
    program.extra_env["CUPS_SERVER"] = os.path.join(program.dir, "no-cups.sock")
    return program.start()


class BridgeCalls(unittest.TestCase):
    def common_checks(self, program, fs_answer):
        result = run_calls(program, [
            ["has_printer", {}],
            ["nope", {}],
            ["Plugin:fs|exists", {}],
            ["plugin:fs|exists", {"path": "/nonexistent-dir/x"}],
            ["plugin:fs", {}],
            ["plugin:shell|open", {"path": "https://example.com"}],
            ["set_kiosk_mode", {}],
            ["set_kiosk_mode", {"enabled": "true"}],
            ["e2e_answer", {"size": 9000, "kind": "array"}],
            ["e2e_answer", {"size": 10241, "kind": "object"}],
        ])
        out = result["out"]
        self.assertEqual(out[0], {"ok": False})  # no print scheduler answers
        self.assertEqual(out[1], {"error": "Command nope not found"})
        self.assertEqual(out[2], {"error": "Command Plugin:fs|exists not found"})
        self.assertEqual(out[3], {"error": fs_answer})
        self.assertEqual(out[4], {"error": "Command plugin:fs not allowed by ACL"})
        self.assertEqual(out[5], {"error": "Command plugin:shell|open not allowed by ACL"})
        self.assertEqual(out[6], {"error": "invalid args `enabled` for command `set_kiosk_mode`: "
                                           "command set_kiosk_mode missing required key enabled"})
        self.assertEqual(out[7], {"error": "invalid args `enabled` for command `set_kiosk_mode`: "
                                           "invalid type: string \"true\", expected a boolean"})
        self.assertEqual(len(json.dumps(out[8]["ok"], separators=(",", ":"))), 9000)
        self.assertEqual(len(json.dumps(out[9]["ok"], separators=(",", ":"))), 10241)
        channel = program.eval(CHANNEL_JS)
        self.assertEqual(channel["got"], [[0, 10], [1, 20000], [2, 10]])
        self.assertFalse(channel["registered"])
        return result

    def test_built_in_page_switches_to_script_messages_once(self):
        program = start_program()  # no hosted server: the window ends on the offline page
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            result = self.common_checks(program, "forbidden path: /nonexistent-dir/x")
            switches = [w for w in result["warnings"] if SWITCH_WARNING in w]
            self.assertEqual(len(switches), 1, result["warnings"])
        finally:
            program.stop()

    def test_hosted_page_uses_the_url_scheme(self):
        server = HostedServer().start()
        program = start_program()
        try:
            program.wait_for_uri(HOSTED + "/login", timeout=15)
            program.wait_ready()
            result = self.common_checks(program, "forbidden path: /nonexistent-dir/x")
            self.assertFalse([w for w in result["warnings"] if SWITCH_WARNING in w])
        finally:
            program.stop()
            server.stop()

    def test_other_origin_gets_no_bridge(self):
        server = HostedServer().start()
        other = HostedServer(port=OTHER_PORT, tls=False)
        other.route("/other", "<!doctype html><title>Other</title><p>other</p>")
        other.start()
        program = start_program()
        try:
            program.wait_for_uri(HOSTED + "/login", timeout=15)
            program.eval(f"location.href = '{OTHER}/other'; return 1")
            program.wait_for_uri(f"{OTHER}/other")
            program.wait_ready()
            self.assertEqual(program.eval(
                "return [typeof window.__WENDRO_INTERNALS__, typeof window.__WENDRO__, "
                "typeof window.isWendro]"), ["undefined"] * 3)
        finally:
            program.stop()
            server.stop()
            other.stop()

    def test_wrong_page_key_is_dropped_with_one_line(self):
        program = start_program()
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.eval("""
                window.__answered = false;
                const cb = window.__WENDRO_INTERNALS__.transformCallback(
                    () => { window.__answered = true; }, true);
                const er = window.__WENDRO_INTERNALS__.transformCallback(
                    () => { window.__answered = true; }, true);
                window.ipc.postMessage(JSON.stringify({cmd: 'has_printer', callback: cb, error: er,
                    payload: {}, options: null, __WENDRO_INVOKE_KEY__: 'NOT-THE-KEY-0123456'}));
                return 1;""")
            bad_key_lines = lambda: [l for l in program.stderr().splitlines()
                                     if "NOT-THE-KEY-0123456" in l]
            program.wait_for(bad_key_lines, what="the line about the wrong key")
            # The line is written where the call is dropped; a later call's round trip lets an
            # answer to the dropped one, were there any, arrive first.
            self.assertEqual(program.eval("""
                await window.__WENDRO_INTERNALS__.invoke('has_printer');
                return window.__answered;"""), False)
            self.assertEqual(len(bad_key_lines()), 1, program.stderr())
        finally:
            program.stop()


class KioskMode(unittest.TestCase):
    def test_kiosk_on_and_off_on_the_x11_window(self):
        ensure_window_manager()
        program = Program().start()
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            win = program.wait_for(program.window_id, what="window")
            self.assertIsNone(program.eval(
                "return await window.__WENDRO_INTERNALS__.invoke('set_kiosk_mode', {enabled: true})"))
            program.wait_for(lambda: {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"}
                             <= x11_window_state(win), what="full screen and above")
            self.assertIsNone(program.eval(
                "return await window.__WENDRO_INTERNALS__.invoke('set_kiosk_mode', {enabled: false})"))
            program.wait_for(lambda: not ({"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"}
                                          & x11_window_state(win)), what="back from full screen")
            hints = subprocess.run(["xprop", "-id", win, "WM_NORMAL_HINTS"], capture_output=True,
                                   text=True).stdout
            self.assertNotIn("program specified maximum size", hints)  # resizable again
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main()
