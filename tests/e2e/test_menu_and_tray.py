"""Menus and tray icons in the real program: a window menu bar set by the hosted page
(seen on screen, clicked, its accelerator typed), pop-up menus, and a tray icon against
a stand-in StatusNotifierWatcher on the test's session bus."""
import os
import re
import subprocess
import threading
import time
import unittest

from harness import (HOSTED, HostedServer, Program, bus_name_has_owner, ensure_window_manager,
                     mapped_popup_menus, move_pointer, wait_until)

SNI_WATCHER = os.environ.get("KESTROW_E2E_SNI_WATCHER", "")

# `window.__clicks` collects what the menu and tray channels deliver, as [tag, message].
HELPERS_JS = """
if (!window.__clicks) {
  window.__clicks = [];
  window.__on = (tag) => (m) => window.__clicks.push([tag, m]);
  window.__M = window.__WENDRO__.menu;
  window.__T = window.__WENDRO__.tray;
  window.__errorOf = async (p) => { try { await p; return null; } catch (e) { return String(e); } };
}
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def window_geometry(win):
    """(x, y, width, height) of the window's client area on the screen."""
    out = xdotool("getwindowgeometry", win)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return x, y, w, h


def screenshot_rows(win, rows):
    """The first `rows` pixel rows of the window as a list of rows of (r, g, b)."""
    data = subprocess.run(["import", "-window", win, "-depth", "8", "ppm:-"], capture_output=True).stdout
    parts = data.split(b"\n", 3)  # P6, size, maximum, pixels
    width, _ = map(int, parts[1].split())
    pixels = parts[3]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(rows)]


class PageTestCase(unittest.TestCase):
    """Window main on the hosted login page, with a window manager running."""

    def setUp(self):
        ensure_window_manager()
        self.server = HostedServer().start()
        self.program = Program().start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=15)
        self.program.wait_ready()
        self.win = self.program.wait_for(self.program.window_id, what="window main")
        self.program.eval(HELPERS_JS + "return true")

    def tearDown(self):
        self.program.stop()
        self.server.stop()

    def clicks(self, tag=None):
        got = self.program.eval("return window.__clicks")
        return [m for t, m in got if tag is None or t == tag]

    def wait_clicks(self, predicate, what):
        return self.program.wait_for(lambda: predicate(self.clicks()), timeout=20, what=what)

    def wait_menu_shown(self):
        """Waits until a pop-up menu is mapped: clicks and keys before that go elsewhere."""
        wait_until(mapped_popup_menus, what="the menu on the screen")


class WindowMenu(PageTestCase):
    def set_menu(self):
        return self.program.eval("""
            const M = window.__M;
            const file = await M.Submenu.new({text: '&File', items: [
              {id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+Shift+O', action: window.__on('open')},
              {id: 'auto', text: 'Autosave', checked: false, action: window.__on('auto')},
              {item: 'Separator'},
              {id: 'close-all', text: 'Close all', action: window.__on('close-all')},
            ]});
            const menu = await M.Menu.new({items: [file]});
            window.__menu = menu;
            window.__file = file;
            const previous = await menu.setAsWindowMenu();
            return {previous, items: (await file.items()).map((i) => [i.id, i.kind])};""")

    def test_menu_bar_shows_takes_room_from_the_web_view_and_reaches_the_page(self):
        before_geometry = window_geometry(self.win)
        before_view = self.program.eval("return [window.innerWidth, window.innerHeight]")
        before_top = screenshot_rows(self.win, 20)

        result = self.set_menu()
        self.assertIsNone(result["previous"])
        self.assertEqual(result["items"], [["open", "MenuItem"], ["auto", "Check"],
                                           [result["items"][2][0], "Predefined"],
                                           ["close-all", "MenuItem"]])

        # The web view gives up the bar's height; the window keeps its size.
        view = self.program.wait_for(
            lambda: (v := self.program.eval("return [window.innerWidth, window.innerHeight]"))
            != before_view and v, what="the web view to shrink")
        bar = before_view[1] - view[1]
        self.assertEqual(view[0], before_view[0])
        self.assertTrue(15 <= bar <= 60, bar)
        # The window must not grow by the bar: give a late resize time to show.
        time.sleep(0.5)
        self.assertEqual(window_geometry(self.win), before_geometry)

        # On screen: the bar's strip differs from the page that was there, and holds the
        # darker pixels of the "File" label near its left end.
        top = screenshot_rows(self.win, 20)
        if os.environ.get("KESTROW_E2E_KEEP_SHOTS"):
            subprocess.run(["import", "-window", self.win, "/tmp/menu-shot.png"])
        self.assertNotEqual(top, before_top)
        label = [p for row in top for p in row[:60] if sum(p) < 200]
        self.assertTrue(label, "no label pixels at the left of the menu bar")

        # The accelerator, typed into the window, reaches the item's action.
        x, y, w, h = before_geometry
        xdotool("windowactivate", "--sync", self.win)
        xdotool("mousemove", x + w // 2, y + h // 2)
        xdotool("key", "ctrl+shift+o")
        self.wait_clicks(lambda c: "open" in c, "the accelerator's click")
        self.assertEqual(self.clicks("open"), ["open"])

        # A click on "File" opens the submenu; the keyboard picks its second entry there.
        move_pointer((x + 20, y + bar // 2))
        xdotool("click", 1)
        self.wait_menu_shown()
        xdotool("key", "Down")
        xdotool("key", "Down")
        xdotool("key", "Return")
        self.wait_clicks(lambda c: "auto" in c, "the check item's click")
        self.assertTrue(self.program.eval(
            "return await (await window.__file.get('auto')).isChecked()"))

        # A change of the model shows in the bar at once: the item is disabled, so the
        # accelerator no longer fires.
        self.program.eval("await (await window.__file.get('open')).setEnabled(false); return 1")
        xdotool("key", "ctrl+shift+o")
        # A click would come within moments of the key: give it that long.
        time.sleep(1)
        self.assertEqual(self.clicks("open"), ["open"])

    def test_replacing_the_window_menu_answers_the_old_one(self):
        self.set_menu()
        answer = self.program.eval("""
            const other = await window.__M.Menu.new({items: [
              {id: 'x', text: 'Other', action: window.__on('x')}]});
            const previous = await other.setAsWindowMenu('main');
            return [previous.rid === window.__menu.rid, previous.id === window.__menu.id,
                    previous instanceof window.__M.Menu];""")
        self.assertEqual(answer, [True, True, True])


class PopupMenu(PageTestCase):
    def make_popup(self):
        self.program.eval("""
            window.__popup = await window.__M.Menu.new({items: [
              {id: 'first', text: 'First entry', action: window.__on('first')},
              {id: 'second', text: 'Second entry', action: window.__on('second')}]});
            return 1""")

    def test_popup_shows_its_first_entry_where_asked(self):
        self.make_popup()
        x, y, w, h = window_geometry(self.win)
        cases = [
            # (where the pointer is, the popup call's argument, where the first entry is)
            ("at the pointer", (300, 250), "", (325, 262)),
            ("at a given position", (900, 600), "new window.__WENDRO__.dpi.LogicalPosition(100, 120)",
             (125, 132)),
        ]
        for name, pointer, position, entry in cases:
            with self.subTest(name):
                self.program.eval("window.__clicks = []; return 1")
                move_pointer((x + pointer[0], y + pointer[1]))
                self.program.eval(f"await window.__popup.popup({position}); return 1")
                self.wait_menu_shown()
                # The first entry lies just below and right of the menu's corner.
                move_pointer((x + entry[0], y + entry[1]))
                xdotool("click", 1)
                self.wait_clicks(lambda c: c, "a click on the pop-up menu")
                self.assertEqual(self.clicks(), ["first"])
                wait_until(lambda: not mapped_popup_menus(), what="the menu to close")

    def test_predefined_entries_act_on_the_page_and_the_program(self):
        self.program.eval("""
            window.__edit = await window.__M.Menu.new({items: [
              {item: 'SelectAll'}, {item: 'Separator'}, {item: 'Services'}, {item: 'Quit'}]});
            const texts = [];
            for (const i of await window.__edit.items()) texts.push(await i.text());
            window.__texts = texts;
            return 1""")
        self.assertEqual(self.program.eval("return window.__texts"),
                         ["Select All", "", "Services", "Quit"])
        x, y, w, h = window_geometry(self.win)
        move_pointer((x + 400, y + 300))
        self.program.eval("await window.__edit.popup(); return 1")
        self.wait_menu_shown()
        move_pointer((x + 425, y + 312))
        xdotool("click", 1)
        self.program.wait_for(lambda: self.program.eval(
            "return window.getSelection().toString().includes('Login')"), what="select all")

        # Services exist elsewhere only: the last entry shown is Quit, which ends the program.
        wait_until(lambda: not mapped_popup_menus(), what="the first menu to close")
        self.program.eval("await window.__edit.popup(); return 1")
        self.wait_menu_shown()
        xdotool("key", "Up")
        xdotool("key", "Return")
        self.assertEqual(self.program.proc.wait(15), 0, self.program.stderr())


class BadInput(PageTestCase):
    def test_clear_errors_and_the_program_goes_on(self):
        result = self.program.eval("""
            const M = window.__M, E = window.__errorOf, I = window.__WENDRO_INTERNALS__;
            const item = await M.MenuItem.new({text: 'Item'});
            const a = await M.Submenu.new({text: 'A'});
            const b = await M.Submenu.new({text: 'B', items: [a]});
            const menu = await M.Menu.new({items: [b]});
            const out = {};
            out.otherKind = await E(I.invoke('plugin:menu|append',
                {rid: item.rid, kind: 'Menu', items: []}));
            out.kindMismatch = await E(I.invoke('plugin:menu|append',
                {rid: menu.rid, kind: 'Menu', items: [[item.rid, 'Check']]}));
            out.self = await E(a.append(a));
            out.cycle = await E(a.append(b));
            out.deepCycle = await E(a.insert([item, b], 0));
            out.menuInMenu = await E(b.append(menu));
            out.afterFailed = (await a.items()).length;
            out.notChecked = await E(I.invoke('plugin:menu|is_checked', {rid: item.rid, kind: 'MenuItem'}));
            out.badIcon = await E(M.IconMenuItem.new({text: 'I', icon: new Uint8Array([1, 2, 3, 4])}));
            out.badAccel = await E(item.setAccelerator('Ctrl+Nope'));
            out.appMenu = await E(menu.setAsAppMenu());
            out.noWindow = await E(menu.setAsWindowMenu('nowhere'));
            await menu.close();
            out.closed = await E(menu.items());
            out.closedAsChild = await E(b.append(menu));
            out.tray = await E(window.__T.TrayIcon.getById('none'));
            out.stillWorks = await b.text();
            return [out, item.rid, menu.rid];""")
        out, item_rid, menu_rid = result
        self.assertEqual(out["otherKind"], f"The resource id {item_rid} is invalid.")
        self.assertEqual(out["kindMismatch"], f"The resource id {item_rid} is invalid.")
        self.assertEqual(out["self"], "a menu cannot be put into itself")
        self.assertEqual(out["cycle"], "a menu cannot be put into one of its own submenus")
        self.assertEqual(out["deepCycle"], "a menu cannot be put into one of its own submenus")
        self.assertEqual(out["menuInMenu"], "a Menu cannot be put into another menu; use a Submenu")
        self.assertEqual(out["afterFailed"], 0)
        self.assertEqual(out["notChecked"], "`is_checked` does not apply to a MenuItem")
        self.assertTrue(out["badIcon"].startswith("unsupported image format: "), out["badIcon"])
        self.assertEqual(out["badAccel"], "invalid accelerator `Ctrl+Nope`: unknown key `Nope`")
        self.assertEqual(out["appMenu"], "`set_as_app_menu` is only available on macOS; "
                                         "on this system use `set_as_window_menu`")
        self.assertEqual(out["noWindow"], "window not found")
        self.assertEqual(out["closed"], f"The resource id {menu_rid} is invalid.")
        self.assertEqual(out["closedAsChild"], f"The resource id {menu_rid} is invalid.")
        self.assertIsNone(out["tray"])
        self.assertEqual(out["stillWorks"], "B")
        self.assertIsNone(self.program.proc.poll())


def gdbus(*args):
    """`gdbus call` on the session bus; the method's arguments follow the method name."""
    i = args.index("--method") + 2
    out = subprocess.run(["gdbus", "call", "--session", *args[:i], "--", *args[i:]],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(out.stderr)
    return out.stdout.strip()


class Watcher:
    """The stand-in watcher as a child process; its lines are collected as they come."""

    def __init__(self):
        self.proc = subprocess.Popen([SNI_WATCHER], stdout=subprocess.PIPE, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.time() + 20
        while "ready" not in self.lines and time.time() < deadline:
            time.sleep(0.05)
        if "ready" not in self.lines:
            raise RuntimeError("the stand-in watcher did not start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def stop(self):
        self.proc.terminate()
        self.proc.wait(20)
        self.proc.stdout.close()


@unittest.skipUnless(SNI_WATCHER, "needs the stand-in StatusNotifierWatcher")
class Tray(PageTestCase):
    def setUp(self):
        self.watcher = Watcher()
        super().setUp()

    def tearDown(self):
        super().tearDown()
        if self.watcher:
            self.watcher.stop()

    def prop(self, name, prop, path="/StatusNotifierItem", iface="org.kde.StatusNotifierItem"):
        return gdbus("--dest", name, "--object-path", path, "--method",
                     "org.freedesktop.DBus.Properties.Get", iface, prop)

    def test_icon_registers_follows_the_page_and_reports_clicks(self):
        answer = self.program.eval("""
            const canvas = document.createElement('canvas');
            canvas.width = 2; canvas.height = 2;
            const g = canvas.getContext('2d');
            g.fillStyle = 'rgb(255, 0, 0)'; g.fillRect(0, 0, 2, 2);
            const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
            window.__png = new Uint8Array(await blob.arrayBuffer());
            const menu = await window.__M.Menu.new({items: [
              {id: 'show', text: 'Show window', action: window.__on('show')},
              {id: 'mute', text: 'Mute', checked: true, action: window.__on('mute')}]});
            const tray = await window.__T.TrayIcon.new({id: 'kestrow', title: 'Kestrow',
                tooltip: 'Till 1', icon: await window.__WENDRO__.image.Image.fromBytes(window.__png),
                menu, action: window.__on('tray')});
            window.__tray = tray;
            return [tray.id, tray.rid, (await window.__T.TrayIcon.getById('kestrow')).rid];""")
        self.assertEqual(answer[0], "kestrow")
        self.assertEqual(answer[1], answer[2])
        registered = [l.split(" ", 1)[1] for l in self.watcher.lines if l.startswith("registered ")]
        self.assertEqual(len(registered), 1, self.watcher.lines)
        name = registered[0]
        self.assertRegex(name, r"^org\.kde\.StatusNotifierItem-\d+-\d+$")

        self.assertEqual(self.prop(name, "Title"), "(<'Kestrow'>,)")
        self.assertIn("'Till 1'", self.prop(name, "ToolTip"))
        self.assertEqual(self.prop(name, "Id"), "(<'kestrow'>,)")
        self.assertEqual(self.prop(name, "Status"), "(<'Active'>,)")
        # 2 x 2 red pixels as ARGB: ff ff 00 00 each.
        self.assertEqual(self.prop(name, "IconPixmap"),
                         "(<[(2, 2, [byte 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, "
                         "0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00])]>,)")

        # Changes from the page show in the properties, announced by the item's signals.
        # gdbus prints that the name is owned once the bus has answered its question, which
        # it asked after subscribing to the signals: from then on none is missed.
        monitor = subprocess.Popen(["stdbuf", "-oL", "gdbus", "monitor", "--session", "--dest",
                                    name], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: monitor.poll() is None and (monitor.kill(), monitor.wait()))
        self.addCleanup(monitor.stdout.close)
        monitored = []
        threading.Thread(target=lambda: monitored.extend(monitor.stdout), daemon=True).start()
        wait_until(lambda: any("is owned by" in line for line in monitored),
                   what="gdbus monitor to watch the item")
        self.program.eval("""
            await window.__tray.setTitle('Kestrow (offline)');
            await window.__tray.setTooltip('Till 1: offline');
            await window.__tray.setVisible(false);
            await window.__tray.setIcon(null);
            await window.__tray.setIconAsTemplate(true);
            await window.__tray.setTempDirPath('/tmp');
            return 1""")
        self.assertEqual(self.prop(name, "Title"), "(<'Kestrow (offline)'>,)")
        self.assertIn("'Till 1: offline'", self.prop(name, "ToolTip"))
        self.assertEqual(self.prop(name, "Status"), "(<'Passive'>,)")
        self.assertEqual(self.prop(name, "IconPixmap"), "(<@a(iiay) []>,)")
        signals = ["org.kde.StatusNotifierItem." + s
                   for s in ("NewTitle", "NewToolTip", "NewStatus", "NewIcon")]
        wait_until(lambda: all(any(s in line for line in monitored) for s in signals),
                   what=f"the signals {signals}")
        monitor.terminate()
        monitor.wait(20)

        # The host activates the icon: the page hears a left click at the given place.
        gdbus("--dest", name, "--object-path", "/StatusNotifierItem", "--method",
              "org.kde.StatusNotifierItem.Activate", "40", "12")
        self.wait_clicks(lambda c: c, "the tray click")
        self.assertEqual(self.clicks("tray"), [{
            "type": "Click", "id": "kestrow", "position": {"x": 40, "y": 12},
            "rect": {"position": {"x": 40, "y": 12}, "size": {"width": 0, "height": 0}},
            "button": "Left", "buttonState": "Up"}])

        # The host shows the exported menu and reports an entry clicked.
        layout = gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                       "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        entries = dict(re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout))
        ids = {label: int(i) for i, label in entries.items()}
        self.assertEqual(set(ids), {"Show window", "Mute"}, layout)
        self.assertIn("'toggle-state': <1>", layout)
        gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
              "com.canonical.dbusmenu.Event", str(ids["Mute"]), "clicked", "<0>", "0")
        gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
              "com.canonical.dbusmenu.Event", str(ids["Show window"]), "clicked", "<0>", "0")
        self.wait_clicks(lambda c: "show" in c, "the menu entries' clicks")
        self.assertEqual(self.clicks("mute"), ["mute"])
        self.assertIn("'toggle-state': <0>", gdbus(
            "--dest", name, "--object-path", "/MenuBar", "--method",
            "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"))

        # Left clicks open the menu while the icon has one and the page wants that.
        self.assertEqual(self.prop(name, "ItemIsMenu"), "(<true>,)")
        self.program.eval("await window.__tray.setShowMenuOnLeftClick(false); return 1")
        self.assertEqual(self.prop(name, "ItemIsMenu"), "(<false>,)")
        self.program.eval("""
            await window.__tray.setShowMenuOnLeftClick(true);
            await window.__tray.setMenu(null);
            return 1""")
        self.assertEqual(self.prop(name, "ItemIsMenu"), "(<false>,)")
        self.assertNotIn("'label'", gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                                          "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"))
        self.assertEqual(self.program.eval(
            "return await window.__errorOf(window.__T.TrayIcon.new({id: 'kestrow'}))"),
            "a tray icon with the id `kestrow` exists already")

        # Removing the icon takes its name off the bus, and the watcher lets it go.
        self.assertIsNone(self.program.eval(
            "return await window.__T.TrayIcon.removeById('kestrow')"))
        self.program.wait_for(lambda: f"unregistered {name}" in self.watcher.lines,
                              timeout=20, what="the icon to unregister")
        self.assertIsNone(self.program.eval("return await window.__T.TrayIcon.getById('kestrow')"))
        self.assertEqual(self.program.eval("return await window.__errorOf(window.__tray.setTitle('x'))"),
                         f"The resource id {answer[1]} is invalid.")

    def test_without_a_watcher_new_fails_clearly_and_nothing_else_breaks(self):
        self.watcher.stop()
        self.watcher = None
        wait_until(lambda: not bus_name_has_owner("org.kde.StatusNotifierWatcher"),
                   what="the watcher's name to have no owner")
        result = self.program.eval("""
            const error = await window.__errorOf(window.__T.TrayIcon.new({id: 'lonely'}));
            const menu = await window.__M.Menu.new({items: [{id: 'a', text: 'A'}]});
            return [error, (await menu.items()).length,
                    await window.__T.TrayIcon.getById('lonely')];""")
        self.assertEqual(result, [
            "no StatusNotifierWatcher on the session bus: this desktop shows no tray icons", 1, None])


if __name__ == "__main__":
    unittest.main()
