"""Scopes that hold, tried from the hosted page in the real program: proxies and redirects
that would lead a request to a loopback service outside the URL scope (the service records
every connection and must see none), image paths outside the file-system scope, file
modes that would make a runnable file, and the web view's own stores and the log file
inside the application data directory.

The test build connects "localhost:443" to this test's HTTPS server, so the page reaches it
as https://localhost/..., inside the scope."""
import http.server
import json
import os
import shutil
import socket
import ssl
import stat
import tempfile
import threading
import unittest

from harness import CERT, HOSTED, KEY, DualStackServer, HostedServer, Program

PORT = int(os.environ.get("KESTROW_E2E_PORT", "48443"))
INSIDE_PORT = PORT + 20
OUTSIDE_PORT = PORT + 21
IDENTIFIER = "com.orlenhaske.kestrowrms"
OUTSIDE = f"http://127.0.0.1:{OUTSIDE_PORT}"
SCOPE_TEXT = "url not allowed on the configured scope: "


class Recorder:
    """A service outside every scope: records each connection and answers "secret"."""

    def __init__(self, family, address):
        self.connections = 0
        self._lock = threading.Lock()
        self._sock = socket.socket(family, socket.SOCK_STREAM)
        if family != socket.AF_UNIX:
            self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(address)
        self._sock.listen(16)
        self._open = True
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while self._open:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
            try:
                conn.settimeout(2)
                conn.recv(65536)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret")
            except OSError:
                pass
            conn.close()

    def count(self):
        with self._lock:
            return self.connections

    def stop(self):
        self._open = False
        self._sock.close()


class _InsideHandler(http.server.BaseHTTPRequestHandler):
    """/out/{status}: a redirect with that status to the outside service;
    /in/{status}: the same status leading to /landed on this server."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) == 3 and parts[1] in ("out", "in"):
            location = OUTSIDE + "/secret" if parts[1] == "out" else "/landed"
            self.send_response(int(parts[2]))
            self.send_header("Location", location)
            body = b""
        elif self.path == "/landed":
            self.send_response(200)
            body = b"landed"
        else:
            self.send_response(404)
            body = b"not found"
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


ATTEMPT_JS = """
window.__attempt = async (f) => {
  try {
    const r = await f();
    const value = r && typeof r.text === 'function' ? await r.text() : r;
    return {ok: value === undefined ? null : value};
  }
  catch (e) { return {error: typeof e === 'string' ? e : String(e && e.message || e)}; }
};
return true;
"""


class ScopesFromTheHostedPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outside = Recorder(socket.AF_INET, ("127.0.0.1", OUTSIDE_PORT))
        cls.socket_dir = tempfile.mkdtemp(prefix="kestrow-proxy-")
        cls.unix_path = os.path.join(cls.socket_dir, "proxy.sock")
        cls.unix = Recorder(socket.AF_UNIX, cls.unix_path)
        cls.inside = DualStackServer(("::", INSIDE_PORT), _InsideHandler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        cls.inside.socket = context.wrap_socket(cls.inside.socket, server_side=True)
        threading.Thread(target=cls.inside.serve_forever, daemon=True).start()
        cls.hosted = HostedServer().start()
        cls.program = Program(env={"KESTROW_E2E_CONNECT_TO": f"localhost:443:localhost:{INSIDE_PORT}"})
        cls.program.start()
        cls.program.wait_for_uri(HOSTED + "/login", timeout=20)
        cls.program.wait_ready()
        cls.program.eval(ATTEMPT_JS)
        cls.app_dir = os.path.join(cls.program.dir, "data", IDENTIFIER)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.hosted.stop()
        cls.inside.shutdown()
        cls.inside.server_close()
        cls.outside.stop()
        cls.unix.stop()
        shutil.rmtree(cls.socket_dir, ignore_errors=True)

    def attempt(self, expression):
        return self.program.eval(f"return await window.__attempt(() => {expression})")

    def test_proxies_outside_the_scope_are_refused_before_any_connection(self):
        fetch = "window.__WENDRO__.http.fetch('https://localhost/landed', {proxy: %s})"
        self.assertEqual(self.attempt(fetch % "undefined"), {"ok": "landed"})
        refused = "proxy not allowed on the configured scope: "
        cases = [
            ({"all": OUTSIDE}, refused + OUTSIDE),
            ({"https": {"url": f"https://127.0.0.1:{OUTSIDE_PORT}"}}, refused + f"https://127.0.0.1:{OUTSIDE_PORT}"),
            ({"all": f"socks5://127.0.0.1:{OUTSIDE_PORT}"}, refused + f"socks5://127.0.0.1:{OUTSIDE_PORT}"),
            ({"all": f"socks5h://localhost:{OUTSIDE_PORT}"}, refused + f"socks5h://localhost:{OUTSIDE_PORT}"),
            ({"all": "socks5h://localhost" + self.unix_path}, "unusable proxy socks5h://localhost" + self.unix_path),
            ({"all": "socks5h://localhost:1080" + self.unix_path},
             "unusable proxy socks5h://localhost:1080" + self.unix_path),
        ]
        for proxy, error in cases:
            with self.subTest(proxy):
                answer = self.attempt(fetch % json.dumps(proxy))
                self.assertIn("error", answer)
                self.assertTrue(answer["error"].startswith(error), answer["error"])
        self.assertEqual(self.outside.count(), 0)
        self.assertEqual(self.unix.count(), 0)

    def test_redirects_are_checked_whatever_their_status(self):
        fetch = "window.__WENDRO__.http.fetch('https://localhost/%s/%d')"
        for status in (301, 305, 306, 309, 399):
            with self.subTest(status=status):
                self.assertEqual(self.attempt(fetch % ("out", status)),
                                 {"error": SCOPE_TEXT + OUTSIDE + "/secret"})
        self.assertEqual(self.outside.count(), 0)
        for status in (302, 305, 399):
            with self.subTest(inside=status):
                self.assertEqual(self.attempt(fetch % ("in", status)), {"ok": "landed"})

    def test_image_paths_outside_the_scope_tell_nothing(self):
        ssh = os.path.join(self.program.dir, ".ssh")
        os.makedirs(ssh, exist_ok=True)
        secret = os.path.join(ssh, "scan-of-id-card.png")
        shutil.copyfile(os.path.join(os.path.dirname(__file__), "..", "..", "icons", "32x32.png"), secret)
        os.makedirs(self.app_dir, exist_ok=True)
        granted = os.path.join(self.app_dir, "icon.png")
        shutil.copyfile(secret, granted)
        image = "window.__WENDRO__.image.Image.fromPath(%s)"
        for path in (secret, os.path.join(ssh, "none.png"), ssh, "/etc/passwd"):
            with self.subTest(path):
                self.assertEqual(self.attempt(image % json.dumps(path)), {"error": "forbidden path: " + path})
        size = self.program.eval(f"const i = await {image % json.dumps(granted)}; return await i.size()")
        self.assertEqual(size, {"width": 32, "height": 32})
        menu_icon = "window.__WENDRO__.menu.IconMenuItem.new({text: 'I', icon: %s})"
        self.assertEqual(self.attempt(menu_icon % json.dumps(secret)), {"error": "forbidden path: " + secret})
        self.assertIn("ok", self.attempt(menu_icon % json.dumps(granted)))

    def test_modes_from_the_page_make_nothing_that_runs(self):
        mask = os.umask(0)
        os.umask(mask)
        out = self.program.eval("""
            const fs = window.__WENDRO__.fs;
            const baseDir = fs.BaseDirectory.AppData;
            await fs.writeTextFile('Kestrow Update.desktop', '[Desktop Entry]\\n', {baseDir, mode: 0o755});
            await fs.writeTextFile('run-me.sh', '#!/bin/sh\\n', {baseDir, mode: 0o4755});
            await fs.mkdir('shared', {baseDir, mode: 0o1777});
            return true""")
        self.assertTrue(out)
        for name in ("Kestrow Update.desktop", "run-me.sh"):
            mode = stat.S_IMODE(os.stat(os.path.join(self.app_dir, name)).st_mode)
            self.assertEqual(mode, 0o666 & ~mask, f"{name}: {oct(mode)}")
        mode = stat.S_IMODE(os.stat(os.path.join(self.app_dir, "shared")).st_mode)
        self.assertEqual(mode, 0o777 & ~mask)


STORE_JS = """
document.cookie = 'session=kept; max-age=86400; path=/';
localStorage.setItem('till', 'Kasse 1');
await new Promise((resolve, reject) => {
  const open = indexedDB.open('orders', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('o');
  open.onsuccess = () => {
    const t = open.result.transaction('o', 'readwrite');
    t.objectStore('o').put('first', 1);
    t.oncomplete = resolve;
    t.onerror = reject;
  };
  open.onerror = reject;
});
return true;
"""

READ_BACK_JS = """
const stored = await new Promise((resolve) => {
  const open = indexedDB.open('orders', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('o');
  open.onsuccess = () => {
    const get = open.result.transaction('o').objectStore('o').get(1);
    get.onsuccess = () => resolve(get.result === undefined ? null : get.result);
    get.onerror = () => resolve(null);
  };
  open.onerror = () => resolve(null);
});
return {cookie: document.cookie, till: localStorage.getItem('till'), stored};
"""

WEB_STORES = {"cookies.sqlite", "localstorage", "databases", "storage", "WebKitCache", "CacheStorage",
              "serviceworkers", "hsts-storage.sqlite", "mediakeys"}


class TheWebViewsOwnData(unittest.TestCase):
    def setUp(self):
        self.server = HostedServer().start()
        self.home = tempfile.mkdtemp(prefix="kestrow-e2e-")
        self.app_dir = os.path.join(self.home, "data", IDENTIFIER)
        self.web_dir = os.path.join(self.app_dir, "webview")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.stop()
        self.server.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        self.program = Program(data_dir=self.home).start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=20)
        self.program.wait_ready()
        self.program.eval(ATTEMPT_JS)

    def stop(self):
        self.program.stop()
        self.program = None

    def store_and_wait_for_the_files(self):
        self.assertTrue(self.program.eval(STORE_JS))
        for name in ("cookies.sqlite", "localstorage", "databases"):
            self.program.wait_for(lambda: os.path.exists(os.path.join(self.web_dir, name)),
                                  what=f"{name} in the web view's directory")

    def test_stores_and_logs_are_refused_and_ordinary_files_work(self):
        self.start()
        self.store_and_wait_for_the_files()
        # WebKit keeps nothing of its own directly in the data directory.
        self.assertFalse(WEB_STORES & set(os.listdir(self.app_dir)), os.listdir(self.app_dir))
        fs = "window.__WENDRO__.fs"
        base = "{baseDir: window.__WENDRO__.fs.BaseDirectory.AppData}"
        refused = [
            ("readDir('webview', %s)", "webview"),
            ("readDir('webview/localstorage', %s)", "webview/localstorage"),
            ("readFile('webview/cookies.sqlite', %s)", "webview/cookies.sqlite"),
            ("writeTextFile('webview/cookies.sqlite', '', %s)", "webview/cookies.sqlite"),
            ("remove('webview', {...%s, recursive: true})", "webview"),
            ("readDir('logs', %s)", "logs"),
            ("readTextFile('logs/Kestrow RMS.log', %s)", "logs/Kestrow RMS.log"),
            ("writeTextFile('logs/Kestrow RMS.log', 'forged', %s)", "logs/Kestrow RMS.log"),
            ("exists('logs/Kestrow RMS.log', %s)", "logs/Kestrow RMS.log"),
        ]
        for call, path in refused:
            with self.subTest(call):
                self.assertEqual(self.attempt(f"{fs}.{call % base}"),
                                 {"error": "forbidden path: " + os.path.join(self.app_dir, path)})
        watch = self.attempt(f"{fs}.watch('webview', () => {{}}, {base})")
        self.assertEqual(watch, {"error": "forbidden path: " + self.web_dir})
        # Ordinary files of the data directory work as before.
        self.assertEqual(self.attempt(f"{fs}.writeTextFile('settings.json', '{{}}', {base})"), {"ok": None})
        self.assertEqual(self.attempt(f"{fs}.readTextFile('settings.json', {base})"), {"ok": "{}"})
        listing = self.program.eval(f"return (await {fs}.readDir('', {base})).map(e => e.name).sort()")
        self.assertIn("settings.json", listing)
        self.assertTrue(os.path.exists(os.path.join(self.web_dir, "cookies.sqlite")))

    def test_an_earlier_versions_stores_move_in_and_nothing_is_lost(self):
        self.start()
        self.store_and_wait_for_the_files()
        self.stop()
        # Put the stores back where an earlier version kept them, as it left them.
        os.remove(os.path.join(self.web_dir, ".moved-from-app-data"))
        for name in os.listdir(self.web_dir):
            os.rename(os.path.join(self.web_dir, name), os.path.join(self.app_dir, name))
        os.rmdir(self.web_dir)
        with open(os.path.join(self.app_dir, "settings.json"), "w") as f:
            f.write("{}")

        self.start()
        self.assertEqual(self.program.eval(READ_BACK_JS),
                         {"cookie": "session=kept", "till": "Kasse 1", "stored": "first"})
        self.assertFalse(WEB_STORES & set(os.listdir(self.app_dir)), os.listdir(self.app_dir))
        self.assertTrue(os.path.exists(os.path.join(self.app_dir, "settings.json")))

    def attempt(self, expression):
        return self.program.eval(f"return await window.__attempt(() => {expression})")


if __name__ == "__main__":
    unittest.main()
