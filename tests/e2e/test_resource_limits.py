"""What one document may hold, from the hosted page in the real program: file handles,
watches, decoded image pixels, HTTP requests and plug-in listeners are bounded per web view with clear errors, a reload
releases everything the old document held, and calls that wait on the outside world (a
desktop portal that never answers, revealing a FIFO) hold no worker that other calls need."""
import base64
import json
import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from harness import HOSTED, HostedServer, Program, start_private_bus

IDENTIFIER = "com.orlenhaske.kestrowrms"
STAND_IN = os.environ.get("KESTROW_DBUS_STAND_IN", "")

# The limits of one web view, as the program states them.
MAX_OPEN_FILES = 256
MAX_WATCHES = 64
MAX_IMAGE_PIXELS = 64 * 1024 * 1024
MAX_HTTP_REQUESTS = 256
MAX_PLUGIN_LISTENERS = 1024
# What the program's resident memory may grow by under the whole flood: the pixels a web
# view may hold, and room for everything else.
RSS_BOUND = MAX_IMAGE_PIXELS * 4 + 128 * 1024 * 1024

HELPERS_JS = """
window.__call = (cmd, args) => window.__WENDRO_INTERNALS__.invoke(cmd, args)
    .then((ok) => ({ok}), (error) => ({error: String(error)}));
window.__tally = (results) => {
  const out = {ok: [], errors: {}};
  for (const r of results) {
    if ('ok' in r) out.ok.push(r.ok);
    else out.errors[r.error] = (out.errors[r.error] || 0) + 1;
  }
  return out;
};
return true;
"""


def png_declaring(width, height):
    """A valid RGBA PNG of `width` x `height` transparent pixels: small encoded, large decoded."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    raw = (b"\0" + b"\0" * (width * 4)) * height
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def open_fds(pid):
    """The program's open descriptors: {fd: what it refers to}."""
    found = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            found[fd] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return found


def inotify_fds(pid):
    """The program's inotify instances: {fd: number of watches}."""
    found = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                found[fd] = sum(1 for line in f if line.startswith("inotify wd:"))
        except OSError:
            pass
    return found


class ResourceLimits(unittest.TestCase):
    def setUp(self):
        self.server = HostedServer().start()
        self.addCleanup(self.server.stop)
        self.program = Program().start()
        self.addCleanup(self.program.stop)
        self.program.wait_for_uri(HOSTED + "/login", timeout=20)
        self.program.wait_ready()
        self.program.eval(HELPERS_JS)
        self.pid = self.program.proc.pid
        self.app_dir = os.path.join(self.program.dir, "data", IDENTIFIER)
        os.makedirs(os.path.join(self.app_dir, "watched"), exist_ok=True)
        with open(os.path.join(self.app_dir, "file.txt"), "w") as f:
            f.write("x")

    def call(self, cmd, args):
        return self.program.eval(f"return await window.__call({json.dumps(cmd)}, {json.dumps(args)})")

    def timed_exists(self):
        start = time.monotonic()
        answer = self.call("plugin:fs|exists", {"path": "file.txt", "options": {"baseDir": 14}})
        return answer, time.monotonic() - start

    def test_a_flooding_document_is_bounded_and_its_reload_releases_everything(self):
        self.assertEqual(self.timed_exists()[0], {"ok": True})  # the task pool is running
        rss_before = proc_status(self.pid, "VmRSS") * 1024
        threads_before = proc_status(self.pid, "Threads")
        fds_before = len(os.listdir(f"/proc/{self.pid}/fd"))
        inotify_before = inotify_fds(self.pid)

        handles = self.program.eval("""
            const results = [];
            for (let i = 0; i < 2000; i += 100) {
              const batch = [];
              for (let j = 0; j < 100; j++)
                batch.push(window.__call('plugin:fs|open',
                    {path: 'file.txt', options: {baseDir: 14, read: true}}));
              results.push(...await Promise.all(batch));
            }
            window.__handles = window.__tally(results);
            return window.__handles;""")
        self.assertEqual(len(handles["ok"]), MAX_OPEN_FILES)
        self.assertEqual(handles["errors"], {
            f"this web view has {MAX_OPEN_FILES} files open, the most it may hold; close one first":
                2000 - MAX_OPEN_FILES})

        watches = self.program.eval("""
            const results = [];
            for (let i = 0; i < 300; i++)
              results.push(await window.__call('plugin:fs|watch',
                  {paths: ['watched'], options: {baseDir: 14},
                   onEvent: new window.__WENDRO__.core.Channel()}));
            window.__watches = window.__tally(results);
            return window.__watches;""")
        self.assertEqual(len(watches["ok"]), MAX_WATCHES)
        self.assertEqual(watches["errors"], {
            f"this web view has {MAX_WATCHES} watches, the most it may hold; stop one first":
                300 - MAX_WATCHES})

        bomb = base64.b64encode(png_declaring(4096, 4096)).decode()
        self.assertLess(len(bomb), 200 * 1024)
        images = self.program.eval(f"""
            const bytes = Uint8Array.from(atob('{bomb}'), (c) => c.charCodeAt(0));
            const results = [];
            for (let i = 0; i < 40; i++)
              results.push(await window.__WENDRO__.image.Image.fromBytes(bytes)
                  .then((image) => ({{ok: image.rid}}), (error) => ({{error: String(error)}})));
            window.__images = window.__tally(results);
            return window.__images;""")
        fit = MAX_IMAGE_PIXELS // (4096 * 4096)
        self.assertEqual(len(images["ok"]), fit)
        self.assertEqual(images["errors"], {
            f"the images of this web view would hold more than {MAX_IMAGE_PIXELS} pixels; "
            "close images that are no longer needed": 40 - fit})

        # A normal call answers at once, and the flood took bounded memory and threads.
        answer, took = self.timed_exists()
        self.assertEqual(answer, {"ok": True})
        self.assertLess(took, 1.0)
        rss_flooded = proc_status(self.pid, "VmRSS") * 1024
        self.assertLess(rss_flooded - rss_before, RSS_BOUND)
        self.assertLessEqual(proc_status(self.pid, "Threads") - threads_before, 2,
                             "every watch shares one thread")
        inotify_flooded = inotify_fds(self.pid)
        self.assertEqual(len(inotify_flooded) - len(inotify_before), 1,
                         "every watch shares one inotify instance")
        hub_fd = (set(inotify_flooded) - set(inotify_before)).pop()
        self.assertEqual(inotify_flooded[hub_fd], 1, "one kernel watch for the one directory")

        old = self.program.eval("""return {handle: window.__handles.ok[0],
                                           watch: window.__watches.ok[0],
                                           image: window.__images.ok[0]};""")
        self.program.eval("location.reload(); return true")
        self.program.wait_for(lambda: self.program.try_eval("return !window.__handles") is True,
                              what="the reloaded document")
        self.program.wait_ready()
        self.program.eval(HELPERS_JS)

        # Nothing of the old document is left: its ids, descriptors, watches and pixels.
        self.assertEqual(self.call("plugin:fs|read", {"rid": old["handle"], "len": 1}),
                         {"error": f"The resource id {old['handle']} is invalid."})
        self.assertEqual(self.call("plugin:fs|unwatch", {"rid": old["watch"]}),
                         {"error": f"The resource id {old['watch']} is invalid."})
        self.assertEqual(self.call("plugin:image|size", {"rid": old["image"]}),
                         {"error": f"The resource id {old['image']} is invalid."})
        self.program.wait_for(lambda: inotify_fds(self.pid).get(hub_fd) == 0,
                              what="the old document's watches removed")
        # Every handle of the old document referred to file.txt; other descriptors come and
        # go with WebKit's own work (its memory monitor, the log file once a line is written).
        held_file = os.path.join(self.app_dir, "file.txt")
        try:
            self.program.wait_for(
                lambda: held_file not in open_fds(self.pid).values(),
                what="the old document's descriptors closed")
        except AssertionError as timed_out:
            still = open_fds(self.pid)
            raise AssertionError(f"{timed_out}: {len(still)} open, {fds_before} before the "
                                 f"flood: {sorted(still.values())}") from None
        self.assertLess(len(open_fds(self.pid)), fds_before + MAX_OPEN_FILES // 4)
        self.program.wait_for(
            lambda: proc_status(self.pid, "VmRSS") * 1024 < rss_flooded - 128 * 1024 * 1024,
            what="the old document's pixels freed")
        # The new document has the whole of every limit again.
        again = self.program.eval("""
            const results = [];
            for (let i = 0; i < 3; i++)
              results.push(await window.__call('plugin:fs|open',
                  {path: 'file.txt', options: {baseDir: 14, read: true}}));
            return window.__tally(results);""")
        self.assertEqual((len(again["ok"]), again["errors"]), (3, {}))

    def test_http_requests_and_plugin_listeners_are_bounded_and_go_with_their_document(self):
        flood_js = """
            const fetches = [], listeners = [];
            for (let i = 0; i < %d; i++)
              fetches.push(window.__call('plugin:http|fetch',
                  {clientConfig: {method: 'GET', url: 'https://localhost/held', headers: []}}));
            for (let i = 0; i < %d; i++)
              listeners.push(window.__call('plugin:app|register_listener',
                  {event: 'back-button', handler: new window.__WENDRO__.core.Channel()}));
            window.__flooded = true;
            return {fetches: window.__tally(await Promise.all(fetches)),
                    listeners: window.__tally(await Promise.all(listeners))};"""
        flood = self.program.eval(flood_js % (300, 1100))
        self.assertEqual(len(flood["fetches"]["ok"]), MAX_HTTP_REQUESTS)
        self.assertEqual(flood["fetches"]["errors"], {
            f"this web view has {MAX_HTTP_REQUESTS} HTTP requests open (not yet sent, in flight, "
            "or with a body not read to its end), the most it may hold; read or cancel one first":
                300 - MAX_HTTP_REQUESTS})
        self.assertEqual(len(flood["listeners"]["ok"]), MAX_PLUGIN_LISTENERS)
        self.assertEqual(flood["listeners"]["errors"], {
            f"this web view has {MAX_PLUGIN_LISTENERS} plug-in listeners, the most it may hold; "
            "remove one first": 1100 - MAX_PLUGIN_LISTENERS})

        self.program.eval("location.reload(); return true")
        self.program.wait_for(lambda: self.program.try_eval("return !window.__flooded") is True,
                              what="the reloaded document")
        self.program.wait_ready()
        self.program.eval(HELPERS_JS)
        # The new document has the whole of both limits again.
        again = self.program.eval(flood_js % (MAX_HTTP_REQUESTS, MAX_PLUGIN_LISTENERS))
        self.assertEqual(
            {name: (len(tally["ok"]), tally["errors"]) for name, tally in again.items()},
            {"fetches": (MAX_HTTP_REQUESTS, {}), "listeners": (MAX_PLUGIN_LISTENERS, {})})

    def test_a_flood_of_wrong_key_requests_is_bounded(self):
        # 20,000 bridge requests with a wrong key: at most a few are kept waiting (the rest
        # end as failed loads the page cannot read as answers), the standard error stream
        # gets a burst of lines and then a summary, and the program stays responsive.
        rss_before = proc_status(self.pid, "VmRSS") * 1024
        flood = self.program.eval("""
            const outcome = {answered: 0, failed: 0};
            const send = () => fetch('ipc://localhost/has_printer', {method: 'POST', body: '{}',
                headers: {'Content-Type': 'application/json',
                          'Wendro-Invoke-Key': 'NOT-THE-KEY-0123456',
                          'Wendro-Callback': '1', 'Wendro-Error': '2'}})
              .then(() => { outcome.answered++; }, () => { outcome.failed++; });
            const all = [];
            for (let i = 0; i < 20000; i += 500) {
              const batch = [];
              for (let j = 0; j < 500; j++) batch.push(send());
              all.push(...batch);
              await new Promise((r) => setTimeout(r, 0));
            }
            window.__flood = outcome;
            return 20000 - outcome.answered - outcome.failed;""")
        # Every request beyond the few kept waiting has ended, none with an answer.
        self.program.wait_for(
            lambda: self.program.eval("return window.__flood.failed") >= 20000 - 16,
            what="the flood's requests ended")
        self.assertEqual(self.program.eval("return window.__flood.answered"), 0)
        self.assertGreater(flood, 0)
        answer, took = self.timed_exists()
        self.assertEqual(answer, {"ok": True})
        self.assertLess(took, 1.0)
        self.assertLess(proc_status(self.pid, "VmRSS") * 1024 - rss_before, 128 * 1024 * 1024)
        # The requests reached the key check (they were dropped there, not refused earlier),
        # and the lines about them stopped after a burst.
        lines = [l for l in self.program.stderr().splitlines() if "wrong page key" in l]
        self.assertGreater(len(lines), 0)
        self.assertLess(len(lines), 100, "\n".join(lines[:20]))


@unittest.skipUnless(STAND_IN, "needs the stand-in desktop services (KESTROW_DBUS_STAND_IN)")
class WorkersStayFree(unittest.TestCase):
    def setUp(self):
        self.bus_address, bus_pid = start_private_bus()
        self.addCleanup(os.kill, bus_pid, signal.SIGTERM)
        self.bin = tempfile.mkdtemp(prefix="kestrow-bin-")
        self.server = HostedServer().start()
        self.addCleanup(self.server.stop)
        # No lpstat on PATH: has_printer answers false at once when it gets a worker.
        self.program = Program(env={"PATH": self.bin,
                                    "DBUS_SESSION_BUS_ADDRESS": self.bus_address}).start()
        self.addCleanup(self.program.stop)
        self.program.wait_for_uri(HOSTED + "/login", timeout=20)
        self.program.wait_ready()
        self.program.eval(HELPERS_JS)
        self.app_dir = os.path.join(self.program.dir, "data", IDENTIFIER)
        os.makedirs(self.app_dir, exist_ok=True)

    def test_stuck_reveals_of_a_fifo_leave_workers_for_other_calls(self):
        fifo = os.path.join(self.app_dir, "pipe")
        os.mkfifo(fifo)
        # No file manager, so ShowItems fails; the portal takes the call and never answers.
        record = os.path.join(self.bin, "portal.txt")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        portal = subprocess.Popen([STAND_IN, "silent-portal", record], env=env,
                                  stdout=subprocess.PIPE)
        self.addCleanup(lambda: (portal.terminate(), portal.wait(), portal.stdout.close()))
        self.assertEqual(portal.stdout.readline(), b"ready\n")

        # At least as many as the task pool has workers (one per processor, at least 4).
        reveals = max(8, os.cpu_count() or 8)
        self.program.eval(f"""
            window.__revealed = 0;
            for (let i = 0; i < {reveals}; i++)
              window.__WENDRO__.opener.revealItemInDir({json.dumps(fifo)})
                  .finally(() => window.__revealed++);
            return true;""")
        # The FIFO went to the portal as a path, without waiting for a writer.
        def portal_calls():
            if not os.path.exists(record):
                return ""
            with open(record) as f:
                return f.read()
        self.program.wait_for(lambda: portal_calls().startswith(f"OpenDirectory {fifo} "),
                              what="the portal called with the FIFO")

        for command, args, expected in [
            ("has_printer", {}, {"ok": False}),
            ("plugin:fs|exists", {"path": "pipe", "options": {"baseDir": 14}}, {"ok": True}),
            ("plugin:fs|read_file", {"path": "pipe", "options": {"baseDir": 14}},
             {"error": "not a regular file or directory: FIFOs, sockets and devices are not "
                       "opened"}),
        ]:
            start = time.monotonic()
            self.assertEqual(self.program.eval(
                f"return await window.__call({json.dumps(command)}, {json.dumps(args)})"),
                expected, command)
            self.assertLess(time.monotonic() - start, 1.0, command)
        self.assertEqual(self.program.eval("return window.__revealed"), 0,
                         "the reveals were still waiting for the portal meanwhile")


if __name__ == "__main__":
    unittest.main()
