"""Drives the end-to-end build of the program against a loopback HTTPS server.

The server stands in for the hosted retail application: it records every request it
gets (method, path, time) and serves pages that tests register. The program runs in a
real window on the test's X display with a fresh data directory; a control socket of
the test build evaluates JavaScript in window `main` and reads its address.
"""
import ctypes
import ctypes.util
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time

PROGRAM = os.environ.get("KESTROW_E2E_PROGRAM", "")
PRODUCT = os.environ.get("KESTROW_PRODUCT_PROGRAM", "")
CERT = os.environ.get("KESTROW_E2E_CERT", "")
KEY = os.environ.get("KESTROW_E2E_KEY", "")
PORT = int(os.environ.get("KESTROW_E2E_PORT", "48443"))
HOSTED = f"https://localhost:{PORT}"

LOGIN_PAGE = "<!doctype html><html><head><title>Hosted login</title></head><body><h1>Login</h1></body></html>"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _serve(self, with_body):
        server = self.server.owner
        server.record(self.command, self.path)
        route = server.routes.get(self.path.split("#")[0]) or server.routes.get(self.path.split("?")[0])
        if route is None:
            status, ctype, body = 404, "text/plain", b"not found"
        else:
            status, ctype, body = route
            if isinstance(body, str):
                body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_GET(self):
        self._serve(True)

    def do_HEAD(self):
        self._serve(False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.owner.posted.append((self.path, body))
        self._serve(True)


class DualStackServer(http.server.ThreadingHTTPServer):
    """A threaded HTTP server on both IPv6 and IPv4 loopback."""

    address_family = socket.AF_INET6
    daemon_threads = True

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        super().server_bind()


class HostedServer:
    """The loopback HTTPS server of the hosted application."""

    def __init__(self, port=None, tls=True):
        self.port = port or PORT
        self.tls = tls
        self.requests = []  # (method, path, time in epoch milliseconds)
        self.posted = []
        self.routes = {"/login": (200, "text/html", LOGIN_PAGE)}
        self._lock = threading.Lock()
        self._httpd = None

    def record(self, method, path):
        with self._lock:
            self.requests.append((method, path, time.time() * 1000.0))

    def route(self, path, body, status=200, ctype="text/html"):
        self.routes[path] = (status, ctype, body)

    def start(self):
        self._httpd = DualStackServer(("::", self.port), _Handler)
        self._httpd.owner = self
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(CERT, KEY)
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()
        return self

    def stop(self):
        if self._httpd:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._httpd = None

    def find(self, method, path):
        with self._lock:
            return [r for r in self.requests if r[0] == method and r[1] == path]


def wait_until(predicate, timeout=20.0, step=0.05, what="condition"):
    """Polls `predicate` until it gives a true value (returned) or `timeout` seconds pass."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def mapped_libraries(pid):
    """The file names of the shared libraries mapped into process `pid`."""
    names = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and ".so" in fields[5]:
                names.add(os.path.basename(fields[5].strip()))
    return names


def libraries_named(pid, *stems):
    """Which of the libraries named `stems` ("libcurl", ...) process `pid` has mapped."""
    return sorted(n for n in mapped_libraries(pid) for stem in stems if n.startswith(stem + "."))


def start_private_bus():
    """Starts a D-Bus session daemon of the test's own; gives its address and pid."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                          "--print-pid=1"], capture_output=True, text=True, check=True).stdout
    address, pid = out.split("\n")[:2]
    return address.strip(), int(pid)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def pointer_position():
    """The pointer's (x, y) on the screen, as the X server has it."""
    fields = dict(line.partition("=")[::2] for line in
                  xdotool("getmouselocation", "--shell").splitlines())
    return int(fields["X"]), int(fields["Y"])


def move_pointer(to, start=None, steps=1):
    """Moves the pointer to `to` (in `steps` moves from `start`) and waits until the X
    server has it there."""
    if start is not None:
        for i in range(1, steps):
            xdotool("mousemove", start[0] + (to[0] - start[0]) * i // steps,
                    start[1] + (to[1] - start[1]) * i // steps)
            # Pacing, not a wait: a drag follows the pointer through separate motions.
            time.sleep(0.02)
    xdotool("mousemove", *to)
    wait_until(lambda: pointer_position() == tuple(to), what=f"the pointer at {to}")


def window_origin(win):
    """The (x, y) of an X window's top left corner on the screen."""
    fields = dict(line.partition("=")[::2] for line in
                  xdotool("getwindowgeometry", "--shell", win).splitlines())
    return int(fields["X"]), int(fields["Y"])


def drag(source_win, to, seen, what="the drag to arrive", timeout=20.0):
    """Presses the first button on `source_win` (40 pixels into it), moves the pointer in
    steps to `to` and waits until `seen()` holds (the target has taken the drag in, say its
    page has had drag-enter). The button stays down: the caller lets go (`xdotool mouseup 1`)
    to drop there. A drag advances only on motion, so while it waits the pointer goes one
    pixel aside and back; it ends at `to`."""
    x, y = window_origin(source_win)
    start = (x + 40, y + 40)
    move_pointer(start)
    xdotool("mousedown", 1)
    move_pointer(to, start=start, steps=25)
    deadline = time.time() + timeout
    while not seen():
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        move_pointer((to[0] + 1, to[1]))
        move_pointer(to)
        time.sleep(0.1)


def selection_owner(selection, display=None):
    """The X window that owns `selection` on the display (0: none)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
    if not dpy:
        raise RuntimeError("cannot open the X display")
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, selection.encode(), 0))
    finally:
        x11.XCloseDisplay(dpy)


def mapped_popup_menus():
    """The ids of the pop-up and drop-down menu windows now mapped on the screen."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True).stdout
    found = []
    for win in (line.split()[0] for line in tree.splitlines()
                if line.strip().startswith("0x")):
        info = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
        if "Map State: IsViewable" not in info:
            continue
        kind = subprocess.run(["xprop", "-id", win, "_NET_WM_WINDOW_TYPE"], capture_output=True,
                              text=True).stdout
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in kind or "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" in kind:
            found.append(win)
    return found


def bus_name_has_owner(name):
    """Whether `name` has an owner on the session bus."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True, check=True).stdout
    return out.strip() == "(true,)"


_window_manager = None


def ensure_window_manager():
    """Starts a window manager on the test display once, so that full screen, keep-above
    and polite close requests behave as on a desktop (without one, X11 ignores them)."""
    global _window_manager
    if _window_manager is not None:
        return
    if subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0:
        _window_manager = False  # one is already running
        return
    _window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
    deadline = time.time() + 20
    while time.time() < deadline:
        if subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0:
            break
        time.sleep(0.1)

    import atexit
    atexit.register(lambda: _window_manager and _window_manager.terminate())


def x11_window_state(win):
    """The _NET_WM_STATE atoms of an X11 window, as a set of names."""
    out = subprocess.run(["xprop", "-id", win, "_NET_WM_STATE"], capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return set()
    return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}


class Program:
    """One run of the end-to-end build of the program."""

    def __init__(self, program=None, env=None, data_dir=None):
        self.program = program or PROGRAM
        self.dir = data_dir or tempfile.mkdtemp(prefix="kestrow-e2e-")
        self._own_dir = data_dir is None
        self.socket_path = os.path.join(self.dir, "control.sock")
        self.extra_env = env or {}
        self.proc = None
        self._sock = None
        self._file = None

    def start(self, args=()):
        env = dict(os.environ)
        env.update({
            "HOME": self.dir,
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "KESTROW_E2E_CONTROL": self.socket_path,
            "NO_AT_BRIDGE": "1",
        })
        env.update(self.extra_env)
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")  # closed in stop()
        self.proc = subprocess.Popen([self.program, *args], env=env, stdout=subprocess.DEVNULL,
                                     stderr=self._stderr, stdin=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"program ended with {self.proc.returncode}: {self.stderr()}")
            if os.path.exists(self.socket_path):
                try:
                    self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self._sock.connect(self.socket_path)
                    self._file = self._sock.makefile("rwb")
                    return self
                except OSError:
                    self._sock = None
            time.sleep(0.05)
        raise RuntimeError("the control socket did not appear")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def _ask(self, request):
        self._file.write((json.dumps(request) + "\n").encode())
        self._file.flush()
        line = self._file.readline()
        if not line:
            raise RuntimeError("the program closed the control socket")
        return json.loads(line)

    def eval(self, body):
        """Runs `body` as an async function in window main's page; returns its value."""
        answer = self._ask({"op": "eval", "script": body})
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def try_eval(self, body):
        answer = self._ask({"op": "eval", "script": body})
        return answer["value"] if answer["ok"] else None

    def eval_ending(self, body):
        """Runs `body`, which ends the program: its answer may or may not come first."""
        try:
            return self.try_eval(body)
        except (RuntimeError, OSError):
            return None

    def uri(self):
        return self._ask({"op": "uri"})["value"]

    def wait_for(self, predicate, timeout=20.0, step=0.1, what="condition"):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = predicate()
                if last:
                    return last
            except (RuntimeError, OSError) as e:
                last = e
            time.sleep(step)
        raise AssertionError(f"timed out waiting for {what} (last: {last!r})")

    def wait_for_uri(self, prefix, timeout=20.0):
        return self.wait_for(lambda: (self.uri() or "").startswith(prefix) and self.uri(),
                             timeout=timeout, what=f"address {prefix}")

    def wait_ready(self, timeout=20.0):
        """Waits until the current document has finished loading."""
        return self.wait_for(lambda: self.try_eval(
            "return document.readyState === 'complete' && !!document.body"
            " && document.body.childElementCount > 0"),
                             timeout=timeout, what="document loaded")

    def window_id(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "BETA$"], capture_output=True,
                             text=True).stdout.split()
        return out[0] if out else None

    def stop(self):
        if self._sock:
            try:
                self._sock.close()
            except OSError:
                pass
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if getattr(self, "_stderr", None):
            self._stderr.close()
        if self._own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
