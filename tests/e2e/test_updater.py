"""Updates from the hosted page against a loopback HTTPS update server: the check with its
options, the signed download with its progress messages, and the install over an AppImage."""
import base64
import http.server
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import CERT, HOSTED, KEY, HostedServer, Program

UPDATE_PORT = int(os.environ.get("KESTROW_E2E_UPDATE_PORT", "48444"))
PROXY_PORT = int(os.environ.get("KESTROW_E2E_PROXY_PORT", "48447"))
SECKEY = os.environ.get("KESTROW_E2E_UPDATE_SECKEY", "")
UPDATE = f"https://localhost:{UPDATE_PORT}"
CHECK_PATH = "/api/wendro-update/linux/x86_64/0.0.2"


def sign(data, trusted_comment="timestamp:1 file:update"):
    """The manifest's signature text for `data`: Base64 of the minisign signature file."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "package")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["minisign", "-S", "-s", SECKEY, "-t", trusted_comment, "-m", path],
                       check=True, stdout=subprocess.DEVNULL)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


class _UpdateHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        with server.lock:
            server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
        route = server.routes.get(self.path)
        if route is None:
            route = (404, {}, b"not found")
        if callable(route):
            route(self)
            return
        status, headers, body = route
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class UpdateServer:
    def __init__(self):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        self.httpd = _Server(("127.0.0.1", UPDATE_PORT), _UpdateHandler)
        self.httpd.owner = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def json(self, path, value, status=200):
        self.routes[path] = (status, {"Content-Type": "application/json"}, json.dumps(value).encode())

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def paths(self):
        with self.lock:
            return [p for p, _ in self.requests]


class ConnectProxy:
    """A small HTTP proxy that records each request line and tunnels CONNECT requests."""

    def __init__(self):
        self.lines = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", PROXY_PORT))
        self.sock.listen(8)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            piece = client.recv(4096)
            if not piece:
                client.close()
                return
            head += piece
        line = head.split(b"\r\n", 1)[0].decode()
        self.lines.append(line)
        method, target, _ = line.split(" ", 2)
        if method != "CONNECT":
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            client.close()
            return
        host, port = target.rsplit(":", 1)
        upstream = socket.create_connection(("127.0.0.1" if host == "localhost" else host, int(port)))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [client, upstream]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 10)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is client else client).sendall(data)
        finally:
            client.close()
            upstream.close()

    def stop(self):
        self.sock.close()


CHECK_JS = """
try {
  const u = await window.__WENDRO__.updater.check(%s);
  if (!u) return {none: true};
  const info = {available: u.available, rid: typeof u.rid, currentVersion: u.currentVersion,
                version: u.version, date: u.date, body: u.body, rawJson: u.rawJson};
  window.__update = u;
  return {update: info};
} catch (e) { return {error: String(e)}; }
"""

# Runs `method` (download / downloadAndInstall) of the last offered update; the progress
# messages come back with the outcome.
DOWNLOAD_JS = """
const events = [];
try {
  await window.__update.%s((e) => events.push(e), %s);
  await new Promise(r => setTimeout(r, 200));
  return {ok: true, events};
} catch (e) {
  await new Promise(r => setTimeout(r, 200));
  return {error: String(e), events};
}
"""


def manifest(version, url, signature, **extra):
    value = {"version": version, "notes": "notes", "pub_date": "2026-03-01T09:30:00.50+01:00",
             "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}
    value.update(extra)
    return value


class Updates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hosted = HostedServer().start()
        cls.server = UpdateServer()
        cls.appdir = tempfile.mkdtemp(prefix="kestrow-e2e-appimage-")
        cls.appimage = os.path.join(cls.appdir, "Kestrow.AppImage")
        cls.write_appimage(b"old program")
        # has_printer asks a scheduler that is not there: a quick false, not the machine's CUPS.
        cls.program = Program(env={"APPIMAGE": cls.appimage,
                                   "CUPS_SERVER": os.path.join(cls.appdir, "no-cups.sock")}).start()
        cls.program.wait_for_uri(HOSTED + "/login", timeout=15)
        cls.program.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.server.stop()
        cls.hosted.stop()
        shutil.rmtree(cls.appdir, ignore_errors=True)

    @classmethod
    def write_appimage(cls, data):
        with open(cls.appimage, "wb") as f:
            f.write(data)
        os.chmod(cls.appimage, 0o755)

    def setUp(self):
        self.server.routes.clear()
        with self.server.lock:
            self.server.requests.clear()

    def check(self, options=None):
        return self.program.eval(CHECK_JS % json.dumps(options or {}))

    def offer(self, package, signature=None, path="/pkg/Kestrow.AppImage", options=None):
        self.server.routes[path] = (200, {"Content-Type": "application/octet-stream"}, package)
        self.server.json(CHECK_PATH, manifest("v1.0.0", UPDATE + path,
                                              signature if signature is not None else sign(package)))
        result = self.check(options)
        self.assertIn("update", result, result)
        return result["update"]

    def test_no_update_and_request_form(self):
        self.server.routes[CHECK_PATH] = (204, {}, b"")
        self.assertEqual(self.check({"headers": {"X-Client": "e2e"}}), {"none": True})
        path, headers = self.server.requests[0]
        self.assertEqual(path, CHECK_PATH)
        self.assertEqual(headers["user-agent"], "wendro-plugin-updater/2.9.0")
        self.assertEqual(headers["accept"], "application/json")
        self.assertEqual(headers["x-client"], "e2e")
        self.assertNotIn("accept-encoding", headers)

    def test_update_offered_and_its_fields(self):
        info = self.offer(b"new program")
        self.assertEqual(info["available"], True)
        self.assertEqual(info["rid"], "number")
        self.assertEqual(info["currentVersion"], "0.0.2")
        self.assertEqual(info["version"], "1.0.0")
        self.assertEqual(info["date"], "2026-03-01T09:30:00.5+01:00")
        self.assertEqual(info["body"], "notes")
        self.assertEqual(list(info["rawJson"].keys()), ["notes", "platforms", "pub_date", "version"])

    def test_older_release_only_with_allow_downgrades(self):
        self.server.json(CHECK_PATH, {"version": "0.0.1", "url": UPDATE + "/old", "signature": "s"})
        self.assertEqual(self.check(), {"none": True})
        result = self.check({"allowDowngrades": True})
        self.assertEqual(result["update"]["version"], "0.0.1")

    def test_redirect_is_followed(self):
        self.server.routes[CHECK_PATH] = (302, {"Location": "/moved"}, b"")
        self.server.json("/moved", manifest("2.0.0", UPDATE + "/p", "s"))
        self.assertEqual(self.check()["update"]["version"], "2.0.0")
        self.assertEqual(self.server.paths(), [CHECK_PATH, "/moved"])

    def test_not_found_and_bad_answers(self):
        self.assertEqual(self.check(), {"error": "Could not fetch a valid release JSON from the remote"})
        # The passed-over failure is an error line of the log file, under the updater's target.
        log = os.path.join(self.program.dir, "data", "com.orlenhaske.kestrowrms", "logs",
                           "Kestrow RMS.log")

        def logged():
            if not os.path.exists(log):
                return False
            with open(log, encoding="utf-8", errors="replace") as f:
                return [l for l in f if "update endpoint did not respond with a successful status code" in l]
        lines = self.program.wait_for(logged, timeout=20, what="the updater's log line")
        self.assertIn("wendro_plugin_updater::updater", lines[-1])
        self.assertNotIn("checking for updates", open(log, encoding="utf-8", errors="replace").read())
        self.server.routes[CHECK_PATH] = (200, {}, b"not json")
        self.assertEqual(self.check(), {"error": "error decoding response body"})
        self.server.json(CHECK_PATH, {"version": "v1.0.0", "platforms": {}})
        self.assertEqual(self.check(), {"error": "the platform `linux-x86_64` was not found on the "
                                                 "response `platforms` object"})
        self.assertEqual(self.check({"timeout": "soon"}),
                         {"error": "invalid args `timeout` for command `check`: invalid type: "
                                   "string \"soon\", expected u64"})
        # The page's Headers object refuses a bad name before anything is sent; the command
        # itself refuses it too when called directly.
        self.assertEqual(self.check({"headers": [["bad name", "v"]]}),
                         {"error": "TypeError: Invalid header name: 'bad name'"})
        direct = self.program.eval("""
            try { await window.__WENDRO_INTERNALS__.invoke('plugin:updater|check',
                      {headers: [['bad name', 'v']]}); return 'sent'; }
            catch (e) { return e; }""")
        self.assertEqual(direct, "invalid HTTP header name")

    def test_stalled_server_and_timeout(self):
        # The server holds the request up to 30 s (until the test ends); a 500 ms timeout
        # must end the check long before.
        release, stalling = threading.Event(), threading.Event()
        self.addCleanup(release.set)

        def stall(handler):
            stalling.set()
            release.wait(30)
            stalling.clear()
        self.server.routes[CHECK_PATH] = stall
        started = time.time()
        result = self.check({"timeout": 500})
        self.assertEqual(result, {"error": f"error sending request for url ({UPDATE}{CHECK_PATH})"})
        self.assertLess(time.time() - started, 20)
        self.assertTrue(stalling.is_set(), "the server no longer held the request")

    def test_timeout_zero_has_run_out_at_once(self):
        self.server.routes[CHECK_PATH] = (204, {}, b"")
        self.assertEqual(self.check({"timeout": 0}),
                         {"error": f"error sending request for url ({UPDATE}{CHECK_PATH})"})
        self.assertEqual(self.server.paths(), [])

    def test_stalled_checks_leave_other_calls_free(self):
        # Eight checks (or one per processor, as many as the task pool has workers) against a
        # server that sends one byte a second: while they wait, a has_printer and an
        # fs|exists answer at once.
        checks = max(8, os.cpu_count() or 8)
        stop = threading.Event()

        def trickle(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", "application/json")
            handler.send_header("Content-Length", "1000")
            handler.end_headers()
            while not stop.wait(1.0):
                try:
                    handler.wfile.write(b" ")
                    handler.wfile.flush()
                except OSError:
                    return
        self.server.routes[CHECK_PATH] = trickle
        try:
            self.program.eval("""
                window.__stalled = {answered: 0};
                for (let i = 0; i < %d; i++)
                  window.__WENDRO__.updater.check().then(() => window.__stalled.answered++,
                                                         () => window.__stalled.answered++);
                return 1;""" % checks)
            self.program.wait_for(lambda: len(self.server.paths()) == checks, timeout=20,
                                  what="every check at the server")
            result = self.program.eval("""
                const started = performance.now();
                const late = (what) => new Promise(
                    (r) => setTimeout(() => r('no answer to ' + what + ' within 15 s'), 15000));
                const printer = await Promise.race(
                    [window.__WENDRO_INTERNALS__.invoke('has_printer'), late('has_printer')]);
                const exists = await Promise.race([window.__WENDRO__.fs.exists(
                    'nothing-here', {baseDir: window.__WENDRO__.fs.BaseDirectory.AppData}),
                    late('fs|exists')]);
                return {printer, exists, ms: performance.now() - started,
                        stalledAnswered: window.__stalled.answered};""")
            self.assertEqual(result["printer"], False, result)
            self.assertEqual(result["exists"], False, result)
            # Answered while every check was still waiting for its server.
            self.assertEqual(result["stalledAnswered"], 0, result)
            self.assertLess(result["ms"], 15000, result)
        finally:
            stop.set()

    def test_endless_and_oversized_answers_are_refused(self):
        def endless(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", "application/json")
            handler.send_header("Transfer-Encoding", "chunked")
            handler.end_headers()
            piece = b" " * 65536
            try:
                while True:
                    handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            except OSError:
                return
        self.server.routes[CHECK_PATH] = endless
        self.assertEqual(self.check(), {"error": f"request or response body error for url "
                                                 f"({UPDATE}{CHECK_PATH}): the update response "
                                                 f"is larger than 4 MiB"})

        def announced(handler):
            handler.send_response(200)
            handler.send_header("Content-Length", str(10 ** 10))
            handler.end_headers()
            try:
                handler.wfile.write(b"x" * 65536)
            except OSError:
                pass
        self.offer(b"pkg", path="/pkg/huge")
        self.server.routes["/pkg/huge"] = announced
        result = self.program.eval(DOWNLOAD_JS % ("download", "{}"))
        self.assertEqual(result, {"error": f"request or response body error for url "
                                           f"({UPDATE}/pkg/huge): the update package is larger "
                                           f"than 512 MiB", "events": []})
        # The program goes on: the next check answers as usual.
        self.server.routes[CHECK_PATH] = (204, {}, b"")
        self.assertEqual(self.check(), {"none": True})

    def test_proxy_from_the_options(self):
        proxy = ConnectProxy()
        try:
            self.server.routes[CHECK_PATH] = (204, {}, b"")
            self.assertEqual(self.check({"proxy": f"http://127.0.0.1:{PROXY_PORT}"}), {"none": True})
            self.assertEqual(proxy.lines, [f"CONNECT localhost:{UPDATE_PORT} HTTP/1.1"])
        finally:
            proxy.stop()
        # A proxy the client cannot use ends the check before any endpoint is asked.
        self.assertEqual(self.check({"proxy": "ftp://127.0.0.1:21"}),
                         {"error": "builder error: unsupported proxy scheme `ftp`"})
        self.assertEqual(self.server.paths(), [CHECK_PATH])

    def test_download_progress_and_install(self):
        package = os.urandom(200_000)
        self.offer(package)
        result = self.program.eval(DOWNLOAD_JS % ("download", "{}"))
        self.assertTrue(result.get("ok"), result)
        events = result["events"]
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": len(package)}})
        self.assertEqual(events[-1], {"event": "Finished"})
        progress = [e["data"]["chunkLength"] for e in events[1:-1]]
        self.assertTrue(all(e["event"] == "Progress" for e in events[1:-1]))
        self.assertEqual(sum(progress), len(package))
        with open(self.appimage, "rb") as f:
            self.assertEqual(f.read(), b"old program")  # nothing installed by a download
        self.assertEqual(self.program.eval("await window.__update.install(); return 1"), 1)
        with open(self.appimage, "rb") as f:
            self.assertEqual(f.read(), package)
        self.assertEqual(os.stat(self.appimage).st_mode & 0o777, 0o755)
        self.assertEqual(sorted(os.listdir(self.appdir)), ["Kestrow.AppImage"])
        self.write_appimage(b"old program")

    def test_download_and_install_in_one(self):
        package = b"\x7fELF one step"
        self.offer(package, options={"headers": {"X-Check": "kept"}})
        result = self.program.eval(DOWNLOAD_JS % ("downloadAndInstall", "{}"))
        self.assertTrue(result.get("ok"), result)
        with open(self.appimage, "rb") as f:
            self.assertEqual(f.read(), package)
        # The check's headers go with the download, with the download's own accept.
        _, headers = self.server.requests[-1]
        self.assertEqual(headers["x-check"], "kept")
        self.assertEqual(headers["accept"], "application/octet-stream")
        self.write_appimage(b"old program")

    def test_refused_downloads_install_nothing(self):
        package = b"the real package " * 1000
        tampered = bytearray(package)
        tampered[100] ^= 1
        cases = [
            ("tampered", bytes(tampered), sign(package), "The signature verification failed"),
            ("truncated", package[:5000], sign(package), "The signature verification failed"),
            ("comment", package, base64.b64encode(base64.b64decode(sign(package)).replace(
                b"timestamp:1", b"timestamp:2")).decode(), "The signature verification failed"),
        ]
        for what, served, signature, error in cases:
            self.offer(served, signature=signature)
            result = self.program.eval(DOWNLOAD_JS % ("downloadAndInstall", "{}"))
            self.assertEqual(result.get("error"), error, what)
            self.assertEqual(result["events"][-1], {"event": "Finished"}, what)
            with open(self.appimage, "rb") as f:
                self.assertEqual(f.read(), b"old program", what)
        # install() before a successful download sends nothing.
        result = self.program.eval(
            "try { await window.__update.install(); return 'installed'; } catch (e) { return e.message; }")
        self.assertEqual(result, "Update.install called before Update.download")

    def test_download_status_text_without_progress(self):
        self.offer(b"x", path="/pkg/present")
        del self.server.routes["/pkg/present"]
        result = self.program.eval(DOWNLOAD_JS % ("download", "{}"))
        self.assertEqual(result, {"error": "`Download request failed with status: 404 Not Found`",
                                  "events": []})

    def test_closed_update_is_gone(self):
        self.offer(b"pkg")
        result = self.program.eval("""
            const rid = window.__update.rid;
            await window.__update.close();
            try {
              await window.__WENDRO_INTERNALS__.invoke('plugin:updater|download',
                  {rid, onEvent: new window.__WENDRO__.core.Channel()});
              return 'downloaded';
            } catch (e) { return [rid, String(e)]; }""")
        self.assertEqual(result[1], f"The resource id {result[0]} is invalid.")


if __name__ == "__main__":
    unittest.main()
