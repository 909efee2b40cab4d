"""Links leave the web view only as the two link scripts decide, and open_url hands what
its scope allows to the first desktop program of the chain that starts. Stand-in programs
on PATH record their arguments; stand-in services on a private session bus answer
reveal_item_in_dir."""
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import HOSTED, HostedServer, Program, start_private_bus

STAND_IN = os.environ.get("KESTROW_DBUS_STAND_IN", "")

PAGE = """<!doctype html><html><head><title>Links</title></head><body>
<a id="plain" href="https://example.com/page">plain</a>
<a id="blank" href="https://example.com/blank" target="_blank">blank</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="ftp" href="ftp://example.com/file">ftp</a>
</body></html>"""

# Clicks a link with a synthetic click carrying the given modifier keys; reports whether the
# link scripts prevented the click's default. With `keep`, a listener that runs after both
# scripts then prevents the default itself, so that the page stays for the next click.
CLICK_JS = """
const a = document.getElementById(%s);
const event = new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, button: 0}, %s));
let prevented = null;
window.addEventListener('click', (e) => {
  prevented = e.defaultPrevented;
  if (%s) e.preventDefault();
}, {once: true});
a.dispatchEvent(event);
return prevented;
"""

CALL_JS = """
try { return {ok: await window.__WENDRO_INTERNALS__.invoke(%s, %s)}; }
catch (e) { return {error: String(e)}; }
"""

RECORDER = """#!/bin/sh
echo "$0 $*" >> "%s"
"""


class LinkOpening(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="kestrow-bin-")
        self.record = os.path.join(self.bin, "launched.txt")
        # Only gio: the chain must pass over the missing xdg-open to reach it.
        self.install("gio")
        self.bus_address, self.bus_pid = start_private_bus()
        self.addCleanup(os.kill, self.bus_pid, signal.SIGTERM)
        self.server = HostedServer()
        self.server.route("/login", PAGE)
        self.server.start()
        self.addCleanup(self.server.stop)
        self.program = Program(env={"PATH": self.bin,
                                    "DBUS_SESSION_BUS_ADDRESS": self.bus_address}).start()
        self.addCleanup(self.program.stop)
        self.program.wait_for_uri(HOSTED + "/login", timeout=20)
        self.program.wait_ready()
        self.page = self.program.uri()

    def install(self, name):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(RECORDER % self.record)
        os.chmod(path, 0o755)

    def launched(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [line.split(" ", 1)[1].rstrip("\n") if " " in line else "" for line in f]

    def click(self, link, keep=False, **modifiers):
        return self.program.eval(CLICK_JS % (json.dumps(link), json.dumps(modifiers),
                                             json.dumps(keep)))

    def call(self, command, args):
        return self.program.eval(CALL_JS % (json.dumps(command), json.dumps(args)))

    def test_ctrl_and_shift_clicks_open_on_the_desktop(self):
        self.assertTrue(self.click("plain", ctrlKey=True))
        self.program.wait_for(lambda: self.launched(), what="a launcher started")
        self.assertEqual(self.launched(), ["open https://example.com/page"])
        self.assertTrue(self.click("mail", shiftKey=True))
        self.program.wait_for(lambda: len(self.launched()) == 2, what="the mail link")
        self.assertEqual(self.launched()[1], "open mailto:someone@example.com")
        # Meta or Alt held, or another protocol: neither script acts.
        self.assertFalse(self.click("plain", keep=True, ctrlKey=True, altKey=True))
        self.assertFalse(self.click("plain", keep=True, shiftKey=True, metaKey=True))
        self.assertFalse(self.click("ftp", keep=True, ctrlKey=True))
        time.sleep(0.5)
        self.assertEqual(len(self.launched()), 2)
        self.assertEqual(self.program.uri(), self.page)

    def test_blank_link_opens_nowhere(self):
        self.assertTrue(self.click("blank"))  # taken by the shell script, whose call is refused
        time.sleep(1.0)
        self.assertEqual(self.launched(), [])
        self.assertEqual(self.program.uri(), self.page)

    def test_plain_click_is_followed_in_the_web_view(self):
        self.server.route("/next", "<!doctype html><title>Next</title><p>next</p>")
        self.program.eval("document.getElementById('plain').href = '/next'; return 1")
        self.assertFalse(self.click("plain"))
        self.program.wait_for_uri(HOSTED + "/next")
        self.assertEqual(self.launched(), [])

    def test_open_url_refusals_start_nothing(self):
        long_url = "https://example.com/" + "a" * (1 << 20)
        for url, expected in [
            ("file:///etc/passwd", "Not allowed to open url file:///etc/passwd"),
            ("javascript:alert(1)", "Not allowed to open url javascript:alert(1)"),
            ("ftp://example.com/", "Not allowed to open url ftp://example.com/"),
            (long_url, "Not allowed to open url " + long_url),
        ]:
            self.assertEqual(self.call("plugin:opener|open_url", {"url": url}),
                             {"error": expected})
        self.assertEqual(self.call("plugin:opener|open_url",
                                   {"url": "https://example.com/", "with": "firefox"}),
                         {"error": "Not allowed to open url https://example.com/ with firefox"})
        self.assertEqual(self.call("plugin:opener|open_path", {"path": "/etc/passwd"}),
                         {"error": "Command plugin:opener|open_path not allowed by ACL"})
        self.assertEqual(self.call("plugin:shell|execute", {"program": "sh", "args": []}),
                         {"error": "Command plugin:shell|execute not allowed by ACL"})
        self.assertEqual(self.call("plugin:log|log", {"level": 4, "message": "x"}),
                         {"error": "Command plugin:log|log not allowed by ACL"})
        time.sleep(0.5)
        self.assertEqual(self.launched(), [])

    def test_no_launcher_installed(self):
        os.unlink(os.path.join(self.bin, "gio"))
        self.assertEqual(self.call("plugin:opener|open_url", {"url": "https://example.com/"}),
                         {"error": "No such file or directory (os error 2)"})

    def start_service(self, kind):
        record = os.path.join(self.bin, kind + ".txt")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        proc = subprocess.Popen([STAND_IN, kind, record], env=env, stdout=subprocess.PIPE)
        self.assertEqual(proc.stdout.readline(), b"ready\n")
        self.addCleanup(lambda: (proc.terminate(), proc.wait(), proc.stdout.close()))
        return proc, record

    def test_reveal_item_in_dir_file_manager_then_portal(self):
        target = os.path.join(self.program.dir, "some file.txt")
        with open(target, "w") as f:
            f.write("x")
        reveal = "return await window.__WENDRO__.opener.revealItemInDir(%s)" % json.dumps(target)

        proc, record = self.start_service("file-manager")
        self.assertIsNone(self.program.eval(reveal))
        with open(record) as f:
            self.assertEqual(f.read(), "ShowItems file://%s startup=[]\n"
                             % os.path.realpath(target).replace(" ", "%20"))
        proc.terminate()
        proc.wait()

        _, record = self.start_service("portal")
        self.assertIsNone(self.program.eval(reveal))
        with open(record) as f:
            self.assertEqual(f.read(), "OpenDirectory %s parent=[]\n" % os.path.realpath(target))

        missing = self.call("plugin:opener|reveal_item_in_dir",
                            {"paths": [os.path.join(self.program.dir, "missing")]})
        self.assertEqual(missing, {"error": "No such file or directory (os error 2)"})


if __name__ == "__main__":
    unittest.main()
