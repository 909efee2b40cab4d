"""The window, webview, app and image modules from a hosted page in the real program: answers
checked against what the X server reports, operations seen on the X11 window, bad input
refused with the window unchanged; the pointer's back/forward buttons and window.close()."""
import os
import re
import struct
import subprocess
import time
import unittest
import zlib

from harness import HOSTED, HostedServer, Program, ensure_window_manager

API = "const api = window.__WENDRO__; const win = api.window.getCurrentWindow();"


def x11(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def x_geometry(win):
    """(x, y, width, height) of an X window in root coordinates, as xwininfo reports it."""
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def png(width, height, rgba):
    """An 8-bit RGBA PNG of the given pixels."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class HostedPage(unittest.TestCase):
    """Window main on a hosted page, with a window manager running."""
    env = {}

    def setUp(self):
        ensure_window_manager()
        self.server = HostedServer().start()
        self.program = Program(env=self.env).start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=15)
        self.program.wait_ready()
        self.win = self.program.wait_for(self.program.window_id, what="window main")

    def tearDown(self):
        self.program.stop()
        self.server.stop()

    def call(self, body):
        return self.program.eval(API + body)

    def error_of(self, body):
        """The rejection text of the promise that `body` returns."""
        return self.call(f"try {{ await ({body}); return 'resolved'; }} catch (e) {{ return String(e); }}")


class WindowQueries(HostedPage):
    def test_geometry_equals_the_x_window(self):
        x, y, width, height = x_geometry(self.win)
        answer = self.call("return {inner: await win.innerSize(), outer: await win.outerSize(),"
                           " innerPos: await win.innerPosition(), outerPos: await win.outerPosition(),"
                           " scale: await win.scaleFactor(),"
                           " view: await api.webview.getCurrentWebview().size(),"
                           " viewPos: await api.webview.getCurrentWebview().position()}")
        self.assertEqual(answer["scale"], 1)
        self.assertEqual((answer["inner"]["width"], answer["inner"]["height"]), (width, height))
        self.assertEqual((answer["innerPos"]["x"], answer["innerPos"]["y"]), (x, y))
        # Frameless: the frame is the window itself.
        self.assertEqual((answer["outer"]["width"], answer["outer"]["height"]), (width, height))
        self.assertEqual((answer["outerPos"]["x"], answer["outerPos"]["y"]), (x, y))
        self.assertEqual((answer["view"]["width"], answer["view"]["height"]), (width, height))
        self.assertEqual((answer["viewPos"]["x"], answer["viewPos"]["y"]), (0, 0))

    def test_web_view_below_a_menu_bar(self):
        answer = self.call(
            "const file = await api.menu.Submenu.new({text: 'File', items: [{text: 'Open'}]});"
            "await (await api.menu.Menu.new({items: [file]})).setAsWindowMenu();"
            "const view = api.webview.getCurrentWebview();"
            "for (const end = Date.now() + 20000; Date.now() < end"
            "     && (await view.position()).y === 0;)"
            "  await new Promise((r) => setTimeout(r, 50));"
            "return {pos: await view.position(), size: await view.size(), inner: await win.innerSize(),"
            " css: window.innerHeight}")
        bar = answer["pos"]["y"]
        self.assertGreater(bar, 0)
        self.assertEqual(answer["pos"]["x"], 0)
        self.assertEqual(answer["size"]["width"], answer["inner"]["width"])
        self.assertEqual(answer["size"]["height"], answer["inner"]["height"] - bar)
        self.assertEqual(answer["size"]["height"], answer["css"])

    def test_flags_title_and_lists(self):
        answer = self.call(
            "return {title: await win.title(), resizable: await win.isResizable(),"
            " decorated: await win.isDecorated(), visible: await win.isVisible(),"
            " maximized: await win.isMaximized(), minimized: await win.isMinimized(),"
            " fullscreen: await win.isFullscreen(), closable: await win.isClosable(),"
            " maximizable: await win.isMaximizable(), minimizable: await win.isMinimizable(),"
            " enabled: await win.isEnabled(), onTop: await win.isAlwaysOnTop(),"
            " windows: (await api.window.getAllWindows()).map(w => w.label),"
            " webviews: (await api.webview.getAllWebviews()).map(w => [w.window.label, w.label])}")
        self.assertEqual(answer["title"], "  KESTROW • BETA")
        self.assertEqual(answer["windows"], ["main"])
        self.assertEqual(answer["webviews"], [["main", "main"]])
        self.assertEqual({k: answer[k] for k in ("resizable", "decorated", "visible", "maximized",
                                                 "minimized", "fullscreen", "closable", "enabled",
                                                 "onTop", "minimizable")},
                         {"resizable": False, "decorated": False, "visible": True, "maximized": False,
                          "minimized": False, "fullscreen": False, "closable": True, "enabled": True,
                          "onTop": False, "minimizable": True})

    def test_monitors_are_the_x_screen(self):
        width, height = map(int, x11("getdisplaygeometry").split())
        answer = self.call("return {all: await win.availableMonitors(), current: await win.currentMonitor(),"
                           " primary: await win.primaryMonitor(),"
                           " at: await win.monitorFromPoint(10, 10), off: await win.monitorFromPoint(-5000, 5)}")
        self.assertEqual(len(answer["all"]), 1)
        monitor = answer["all"][0]
        self.assertEqual(monitor["size"], {"type": "Physical", "width": width, "height": height})
        self.assertEqual(monitor["position"], {"type": "Physical", "x": 0, "y": 0})
        self.assertLessEqual(monitor["workArea"]["size"]["height"], height)
        self.assertEqual(monitor["scaleFactor"], 1)
        self.assertIn("name", monitor)
        for key in ("current", "primary", "at"):
            self.assertEqual(answer[key], monitor, key)
        self.assertIsNone(answer["off"])

    def test_cursor_position_follows_the_pointer(self):
        for x, y in ((40, 50), (700, 420)):
            x11("mousemove", x, y)
            self.program.wait_for(lambda: self.call("const p = await win.cursorPosition(); return [p.x, p.y]")
                                  == [x, y], timeout=20, what=f"pointer at {x},{y}")

    def test_unknown_window_and_bad_arguments(self):
        cases = [
            ("new api.window.Window('other', {skip: true}).innerSize()", "window not found: `other`"),
            ("api.core.invoke('plugin:window|title', {label: 5})",
             "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"),
            ("api.core.invoke('plugin:window|set_title', {})",
             "invalid args `value` for command `set_title`: command set_title missing required key value"),
            ("api.core.invoke('plugin:window|set_fullscreen', {value: 'yes'})",
             "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean"),
            ("api.core.invoke('plugin:window|monitor_from_point', {x: 'a', y: 1})",
             "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", expected f64"),
            ("new api.webview.Webview(win, 'other', {skip: true}).size()", "webview not found: `other`"),
            # The product never turns on WebKit's developer extras.
            ("api.core.invoke('plugin:webview|internal_toggle_devtools')",
             "the developer tools are not enabled in this build"),
        ]
        for body, error in cases:
            with self.subTest(body):
                self.assertEqual(self.error_of(body), error)


class WindowOperations(HostedPage):
    def test_set_size_and_title_change_the_x_window(self):
        self.call("await win.setSize(new api.dpi.PhysicalSize(1300, 760)); return true")
        self.program.wait_for(lambda: x_geometry(self.win)[2:] == (1300, 760), timeout=20,
                              what="the X window at 1300x760")
        self.assertEqual(self.call("const s = await win.innerSize(); return [s.width, s.height]"),
                         [1300, 760])
        self.call("await win.setSize(new api.dpi.LogicalSize(1250, 780)); return true")
        self.program.wait_for(lambda: x_geometry(self.win)[2:] == (1250, 780), timeout=20,
                              what="the X window at 1250x780")
        self.call("await win.setTitle('Kestrow ✓ test'); return true")
        self.program.wait_for(lambda: "Kestrow ✓ test" in subprocess.run(
            ["xprop", "-id", self.win, "_NET_WM_NAME"], capture_output=True, text=True).stdout,
                              timeout=20, what="the new title")
        self.assertEqual(self.call("return await win.title()"), "Kestrow ✓ test")

    def test_bad_sizes_leave_the_window_unchanged(self):
        before = x_geometry(self.win)
        cases = [
            ("win.setSize(new api.dpi.PhysicalSize(100000, 100000))",
             "window size 100000x100000 is out of range (1 to 32767 physical pixels a side)"),
            ("win.setSize(new api.dpi.LogicalSize(-5, 600))",
             "window size -5x600 is out of range (1 to 32767 logical pixels a side)"),
            ("win.setSize(new api.dpi.LogicalSize(0, 0))",
             "window size 0x0 is out of range (1 to 32767 logical pixels a side)"),
            ("api.core.invoke('plugin:window|set_size', {value: {type: 'Huge', width: 1, height: 1}})",
             "invalid args `value` for command `set_size`: unknown variant string \"Huge\", "
             "expected `Logical` or `Physical`"),
            ("api.core.invoke('plugin:window|set_size', {value: [1, 2]})",
             "invalid args `value` for command `set_size`: invalid type: sequence, "
             "expected a size {type, width, height}"),
        ]
        for body, error in cases:
            with self.subTest(body):
                self.assertEqual(self.error_of(body), error)
        # Nothing may change: give a late resize time to show.
        time.sleep(0.5)
        self.assertEqual(x_geometry(self.win), before)

    def test_fullscreen_and_minimize(self):
        before = x_geometry(self.win)
        self.call("await win.setFullscreen(true); return true")
        self.program.wait_for(lambda: self.call("return await win.isFullscreen()"), timeout=20,
                              what="full screen")
        width, height = map(int, x11("getdisplaygeometry").split())
        self.program.wait_for(lambda: x_geometry(self.win)[2:] == (width, height), timeout=20,
                              what="the window covering the screen")
        self.call("await win.setFullscreen(false); return true")
        self.program.wait_for(lambda: not self.call("return await win.isFullscreen()"), timeout=20,
                              what="full screen left")
        # Back at its fixed size, and still not resizable.
        self.program.wait_for(lambda: x_geometry(self.win) == before, timeout=20,
                              what="the window back at its size")
        self.assertFalse(self.call("return await win.isResizable()"))
        self.call("await win.minimize(); return true")
        self.program.wait_for(lambda: self.call("return await win.isMinimized()"), timeout=20,
                              what="minimised")


class ScaleTwo(HostedPage):
    env = {"GDK_SCALE": "2"}

    def test_physical_pixels_at_scale_two(self):
        x, y, width, height = x_geometry(self.win)
        answer = self.call("return {scale: await win.scaleFactor(), inner: await win.innerSize(),"
                           " pos: await win.innerPosition(), monitors: await win.availableMonitors()}")
        self.assertEqual(answer["scale"], 2)
        self.assertEqual((answer["inner"]["width"], answer["inner"]["height"]), (width, height))
        self.assertEqual((width, height), (2560, 1600))
        self.assertEqual((answer["pos"]["x"], answer["pos"]["y"]), (x, y))
        screen = tuple(map(int, x11("getdisplaygeometry").split()))
        monitor = answer["monitors"][0]
        self.assertEqual((monitor["size"]["width"], monitor["size"]["height"]), screen)
        self.assertEqual(monitor["scaleFactor"], 2)
        self.call("await win.setSize(new api.dpi.PhysicalSize(2400, 1500)); return true")
        self.program.wait_for(lambda: x_geometry(self.win)[2:] == (2400, 1500), timeout=20,
                              what="the X window at 2400x1500")


class AppAndImages(HostedPage):
    def test_app_identity(self):
        answer = self.call("return {name: await api.app.getName(), version: await api.app.getVersion(),"
                           " id: await api.app.getIdentifier(), wendro: await api.app.getWendroVersion(),"
                           " bundle: await api.app.getBundleType()}")
        self.assertEqual(answer["version"], "0.0.2")
        self.assertRegex(answer["wendro"], r"^\d+\.\d+\.\d+$")
        self.assertTrue(answer["name"])
        self.assertRegex(answer["id"], r"^[a-z0-9.-]+$")
        self.assertIsNone(answer["bundle"])  # run from the build tree

    def test_plugin_listener_register_and_remove(self):
        answer = self.call(
            "const l = await api.app.onBackButtonPress(() => {});"
            "await l.unregister();"
            "let again; try { await l.unregister(); again = 'resolved'; } catch (e) { again = String(e); }"
            "return again")
        self.assertRegex(answer, r"^no listener of event `back-button` with channel id \d+$")

    def test_image_round_trips(self):
        pixels = bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6])
        encoded = list(png(2, 2, pixels))
        answer = self.call(
            f"const I = api.image.Image; const made = await I.new({list(pixels)}, 2, 2);"
            f"const decoded = await I.fromBytes(new Uint8Array({encoded}));"
            "const out = {made: Array.from(await made.rgba()), size: await made.size(),"
            " decoded: Array.from(await decoded.rgba()), decodedSize: await decoded.size()};"
            "await made.close();"
            "try { await made.size(); out.closed = 'resolved'; } catch (e) { out.closed = String(e); }"
            "return out")
        self.assertEqual(answer["made"], list(pixels))
        self.assertEqual(answer["decoded"], list(pixels))
        self.assertEqual(answer["size"], {"width": 2, "height": 2})
        self.assertEqual(answer["decodedSize"], {"width": 2, "height": 2})
        self.assertRegex(answer["closed"], r"^The resource id \d+ is invalid\.$")

    def test_image_from_path_and_bad_images(self):
        # Paths are read inside the file-system scope: the application data directory.
        app_dir = os.path.join(self.program.dir, "data", "com.orlenhaske.kestrowrms")
        os.makedirs(app_dir, exist_ok=True)
        path = os.path.join(app_dir, "icon.png")
        with open(path, "wb") as f:
            f.write(png(1, 1, b"\1\2\3\4"))
        self.assertEqual(self.call(f"const i = await api.image.Image.fromPath({path!r});"
                                   "return Array.from(await i.rgba())"), [1, 2, 3, 4])
        bomb = list(png(1, 1, b"\0\0\0\0"))
        bomb[16:24] = list(struct.pack(">II", 200000, 200000))
        cases = [
            (f"api.image.Image.fromBytes({bomb})", "image size 200000x200000 is out of range"),
            ("api.image.Image.fromBytes(new Uint8Array(3 << 20).fill(7))", "unsupported image format"),
            ("api.image.Image.fromBytes(new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0]))",
             "invalid image data: "),
            ("api.image.Image.fromPath('/nonexistent/x.png')", "forbidden path: /nonexistent/x.png"),
            (f"api.image.Image.fromPath({app_dir + '/none.png'!r})", "No such file or directory"),
            ("api.image.Image.new([1, 2, 3], 1, 1)", "the RGBA data holds 3 bytes, but a 1x1 image needs 4"),
            ("api.image.Image.new([1, 2, 3, 4], 100000, 100000)", "image size 100000x100000 is out of range"),
        ]
        for body, error in cases:
            with self.subTest(body[:60]):
                self.assertTrue(self.error_of(body).startswith(error), self.error_of(body))
        self.assertIsNone(self.program.proc.poll())


# Two hosted pages; the second fills the window with a drag region and records mouse events.
PAGE_A = "<!doctype html><html><head><title>A</title></head><body><p>page a</p></body></html>"
PAGE_B = """<!doctype html><html><head><title>B</title><style>
html, body { margin: 0; height: 100%; } #drag { position: fixed; inset: 0; }
</style></head><body><div id="drag" data-wendro-drag-region></div><script>
window.__mouse = [];
for (const type of ['mousedown', 'mouseup'])
  document.addEventListener(type, (e) => {
    window.__mouse.push([type, e.button, e.target.id, e.clientX > 0 && e.clientY > 0]);
    if (window.__cancel && type === 'mouseup') e.preventDefault();
  });
</script></body></html>"""


class HistoryButtons(HostedPage):
    def setUp(self):
        super().setUp()
        self.server.route("/a", PAGE_A)
        self.server.route("/b", PAGE_B)
        self.program.eval(f"location.href = {HOSTED + '/a'!r}; return true")
        self.program.wait_for_uri(HOSTED + "/a")
        self.program.wait_ready()
        self.program.eval(f"location.href = {HOSTED + '/b'!r}; return true")
        self.program.wait_for_uri(HOSTED + "/b")
        self.program.wait_for(lambda: self.program.try_eval("return Array.isArray(window.__mouse)"),
                              what="page b")
        x, y, width, height = x_geometry(self.win)
        centre = [x + width // 2, y + height // 2]
        x11("mousemove", *centre)
        self.program.wait_for(
            lambda: self.call("const p = await win.cursorPosition(); return [p.x, p.y]") == centre,
            timeout=20, what="the pointer over page b")

    def test_back_button_goes_back_and_the_page_sees_button_3(self):
        before = x_geometry(self.win)
        self.program.eval("window.__keep = window.__mouse; return true")
        x11("click", 8)
        self.program.wait_for_uri(HOSTED + "/a")
        # No drag started on the drag region: the window did not move.
        self.assertEqual(x_geometry(self.win), before)
        x11("click", 9)
        self.program.wait_for_uri(HOSTED + "/b")

    def test_page_sees_the_buttons_and_a_cancelled_mouseup_keeps_the_page(self):
        self.program.eval("window.__cancel = true; return true")
        x11("click", 8)
        got = self.program.wait_for(lambda: len(self.program.eval("return window.__mouse")) >= 2
                                    and self.program.eval("return window.__mouse"), what="events")
        self.assertEqual(got, [["mousedown", 3, "drag", True], ["mouseup", 3, "drag", True]])
        # The page must stay: give a late navigation time to start.
        time.sleep(0.5)
        self.assertEqual(self.program.uri(), HOSTED + "/b")
        self.program.eval("window.__mouse = []; return true")
        x11("click", 9)  # nothing ahead in the history: the page stays, and sees button 4
        got = self.program.wait_for(lambda: len(self.program.eval("return window.__mouse")) >= 2
                                    and self.program.eval("return window.__mouse"), what="events")
        self.assertEqual([g[:2] for g in got], [["mousedown", 4], ["mouseup", 4]])


class PageClose(HostedPage):
    def test_close_with_a_handler_keeps_the_window(self):
        self.call("window.__asked = 0;"
                  "await win.onCloseRequested((e) => { window.__asked++; e.preventDefault(); });"
                  "window.close(); return true")
        self.program.wait_for(lambda: self.program.eval("return window.__asked") == 1, timeout=20,
                              what="the close request")
        # The program must not end: give a late exit time to happen.
        time.sleep(1)
        self.assertIsNone(self.program.proc.poll())

    def test_close_without_a_handler_ends_the_program(self):
        self.program.eval_ending("window.close(); return true")
        self.assertEqual(self.program.proc.wait(15), 0, self.program.stderr())


if __name__ == "__main__":
    unittest.main()
