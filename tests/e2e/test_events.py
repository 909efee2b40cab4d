"""Events to pages in the real program: the shell's window events (resize, close request,
dropped files), emits between page listeners with their targets, the event-name rule, and
what a reload does to the listeners of the old document."""
import os
import subprocess
import time
import unittest

from harness import HOSTED, HostedServer, Program, drag, ensure_window_manager, move_pointer

DRAG_SOURCE = os.environ.get("KESTROW_E2E_DRAG_SOURCE", "")

# Page helpers: `window.__got` collects every event that a helper's listener receives, as
# [tag, event] with the event copied at delivery (one delivery hands the same object to all
# of its handlers, changing its id in between).
HELPERS_JS = """
if (!window.__got) {
  window.__got = [];
  window.__record = (tag) => (e) => window.__got.push([tag, JSON.parse(JSON.stringify(e))]);
  // Listens through the bridge itself, so that the event id is seen.
  window.__rawListen = (event, target, tag) => window.__WENDRO_INTERNALS__.invoke(
      'plugin:event|listen',
      {event, target, handler: window.__WENDRO_INTERNALS__.transformCallback(window.__record(tag))});
  window.__rejections = [];
  window.addEventListener('unhandledrejection', (e) => window.__rejections.push(String(e.reason)));
}
"""


# A hosted page that subscribes from an inline script of its head.
EARLY_PAGE = """<!doctype html><html><head><title>Early</title><script>
window.__early = [];
window.__earlyGot = [];
window.__earlyClose = false;
window.__WENDRO__.event.listen('e2e-early', (e) => window.__earlyGot.push(e.payload))
    .then(() => window.__early.push('listen'));
window.__WENDRO__.window.getCurrentWindow()
    .onCloseRequested((e) => { window.__earlyClose = true; e.preventDefault(); })
    .then(() => window.__early.push('close'));
</script></head><body><p>early</p></body></html>"""


def x11(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def geometry(win):
    for line in x11("getwindowgeometry", win).splitlines():
        if "Geometry:" in line:
            w, h = line.split(":", 1)[1].strip().split("x")
            return int(w), int(h)
    return None


class EventsTestCase(unittest.TestCase):
    """Window main on the hosted login page, with a window manager running."""

    def setUp(self):
        ensure_window_manager()
        self.server = HostedServer().start()
        self.program = Program().start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=15)
        self.program.wait_ready()
        self.win = self.program.wait_for(self.program.window_id, what="window main")
        self.install_helpers()

    def tearDown(self):
        self.program.stop()
        self.server.stop()

    def install_helpers(self):
        self.program.eval(HELPERS_JS + "return true")

    def got(self, tag=None):
        got = self.program.eval("return window.__got")
        return [e for t, e in got if tag is None or t == tag]

    def wait_got(self, predicate, what):
        """Waits until `predicate` holds for the list of [tag, event] received so far."""
        return self.program.wait_for(
            lambda: predicate(self.program.eval("return window.__got")), timeout=20, what=what)

    def registry_ids(self, name):
        return self.program.eval(
            "const r = window.__internal_unstable_listeners_object_id__;"
            f"return r && r[{name!r}] ? Object.keys(r[{name!r}]).map(Number) : [];")

    def request_close(self):
        subprocess.run(["wmctrl", "-i", "-c", self.win], check=True)

    def assert_exits_cleanly(self):
        try:
            code = self.program.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after the close request")
        self.assertEqual(code, 0, self.program.stderr())

    def assert_stays_open(self):
        # A window that closes does so within moments of the request: give it that long.
        time.sleep(1.5)
        self.assertIsNone(self.program.proc.poll(), self.program.stderr())
        self.assertEqual(self.program.window_id(), self.win)
        self.assertTrue(self.program.eval("return document.readyState === 'complete'"))


class ResizeAndEmits(EventsTestCase):
    def test_resize_reaches_a_default_target_listener_with_its_id(self):
        before = self.registry_ids("wendro://resize")
        self.program.eval("await window.__WENDRO__.event.listen('wendro://resize', window.__record('resize'));"
                          "return true")
        (listener_id,) = set(self.registry_ids("wendro://resize")) - set(before)
        # Window main cannot be resized by the user; outside kiosk mode it can.
        self.assertIsNone(self.program.eval(
            "return await window.__WENDRO_INTERNALS__.invoke('set_kiosk_mode', {enabled: false})"))
        for width, height in [(1300, 760), (1220, 820)]:
            x11("windowsize", self.win, width, height)
            self.program.wait_for(lambda: geometry(self.win) == (width, height),
                                  what=f"window at {width}x{height}")
            last = self.wait_got(
                lambda got: got and got[-1][1]["payload"] == {"width": width, "height": height}
                and got[-1][1],
                what=f"a resize event of {width}x{height}")
            self.assertEqual(last, {"event": "wendro://resize", "id": listener_id,
                                    "payload": {"width": width, "height": height}})
        self.assertTrue(all(e["event"] == "wendro://resize" and e["id"] == listener_id
                            for e in self.got("resize")))

    def test_emit_targets_select_listeners(self):
        ids = self.program.eval("""
            const any = await window.__rawListen('e2e-target', {kind: 'Any'}, 'any');
            const win = await window.__rawListen('e2e-target', {kind: 'Window', label: 'main'}, 'window');
            return [any, win];""")
        self.assertGreater(ids[1], ids[0])
        any_id, window_id = ids

        self.program.eval("await window.__WENDRO__.event.emitTo('main', 'e2e-target', {n: 1}); return 1")
        self.wait_got(lambda got: len(got) >= 2, what="the AnyLabel emit at both listeners")
        self.assertEqual(sorted((e["id"], e["payload"]["n"]) for e in self.got()),
                         [(any_id, 1), (window_id, 1)])

        self.program.eval("""
            await window.__WENDRO__.event.emitTo({kind: 'Window', label: 'other'}, 'e2e-target', {n: 2});
            await window.__WENDRO__.event.emitTo({kind: 'Webview', label: 'main'}, 'e2e-target', {n: 3});
            await window.__WENDRO__.event.emitTo({kind: 'Window', label: 'main'}, 'e2e-target', {n: 4});
            await window.__WENDRO__.event.emit('e2e-target', {n: 5});
            return 1""")
        self.wait_got(lambda got: [e["payload"]["n"] for _, e in got].count(5) == 2,
                      what="the plain emit at both listeners")
        self.assertEqual([(e["payload"]["n"], e["id"]) for e in self.got()][2:],
                         [(2, any_id), (3, any_id), (4, any_id), (4, window_id),
                          (5, any_id), (5, window_id)])

    def test_window_object_listener_and_once(self):
        # The page API's own window object subscribes with its label; once drops itself.
        self.program.eval("""
            const w = window.__WENDRO__.window.getCurrentWindow();
            await w.listen('e2e-api', window.__record('window'));
            await w.once('e2e-api', window.__record('once'));
            await window.__WENDRO__.event.emitTo({kind: 'Window', label: 'main'}, 'e2e-api', 1);
            await window.__WENDRO__.event.emitTo({kind: 'Window', label: 'main'}, 'e2e-api', 2);
            await window.__WENDRO__.event.emitTo({kind: 'Window', label: 'other'}, 'e2e-api', 3);
            await window.__WENDRO__.event.emit('e2e-api', 4);
            return 1""")
        self.wait_got(lambda got: any(e["payload"] == 4 for _, e in got), what="the last emit")
        self.assertEqual([e["payload"] for e in self.got("window")], [1, 2, 4])
        self.assertEqual([e["payload"] for e in self.got("once")], [1])

    def test_event_name_rule(self):
        result = self.program.eval("""
            const out = {};
            for (const name of ['a b', 'a.b', 'x\\u0000y', '', 'Stück-7/ä:β_9', 'wendro://e2e']) {
              try { out[name] = {ok: await window.__rawListen(name, {kind: 'Any'}, name)}; }
              catch (e) { out[name] = {error: e}; }
            }
            for (const cmd of ['emit', 'unlisten']) {
              try { await window.__WENDRO_INTERNALS__.invoke('plugin:event|' + cmd,
                                                            {event: 'a b', eventId: 1}); }
              catch (e) { out[cmd] = {error: e}; }
            }
            await window.__WENDRO__.event.emit('Stück-7/ä:β_9', 'accepted');
            return out;""")
        rule = ("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")
        self.assertEqual(result["a b"],
                         {"error": f"invalid args `event` for command `listen`: {rule}"})
        for name in ["a.b", "x\u0000y"]:
            self.assertEqual(result[name],
                             {"error": f"invalid args `event` for command `listen`: {rule}"}, name)
        for cmd in ["emit", "unlisten"]:
            self.assertEqual(result[cmd],
                             {"error": f"invalid args `event` for command `{cmd}`: {rule}"}, cmd)
        for name in ["", "Stück-7/ä:β_9", "wendro://e2e"]:
            self.assertIsInstance(result[name].get("ok"), int, (name, result[name]))
        self.wait_got(lambda got: any(t == "Stück-7/ä:β_9" for t, _ in got),
                      what="the emit under a name with letters outside ASCII")
        self.assertEqual(self.got("Stück-7/ä:β_9")[0]["payload"], "accepted")
        self.assertEqual(self.registry_ids("a b"), [])


class CloseRequests(EventsTestCase):
    def test_close_request_handler_keeps_the_window(self):
        self.program.eval("""
            window.__closeRuns = 0;
            await window.__WENDRO__.window.getCurrentWindow().onCloseRequested(() => { window.__closeRuns++; });
            return true;""")
        self.request_close()
        self.program.wait_for(lambda: self.program.eval("return window.__closeRuns") >= 1,
                              what="the page's close-request handler")
        self.program.wait_for(lambda: self.program.eval("return window.__rejections"),
                              what="the refused destroy call")
        self.assertEqual(self.program.eval("return window.__rejections"),
                         ["Command plugin:window|destroy not allowed by ACL"])
        self.assert_stays_open()
        # Each further request runs the handler again and still leaves the window open.
        self.request_close()
        self.program.wait_for(lambda: self.program.eval("return window.__closeRuns") >= 2,
                              what="the handler a second time")
        self.assert_stays_open()

    def test_any_listener_does_not_hold_the_close(self):
        self.program.eval("await window.__WENDRO__.event.listen('wendro://close-requested',"
                          " window.__record('close')); return true")
        self.request_close()
        self.assert_exits_cleanly()

    def test_unlistened_handler_no_longer_holds_the_close(self):
        self.program.eval("""
            const unlisten = await window.__WENDRO__.window.getCurrentWindow().onCloseRequested(() => {});
            await unlisten();
            return true;""")
        self.request_close()
        self.assert_exits_cleanly()


class Reload(EventsTestCase):
    def reload(self):
        self.program.eval("window.__oldDocument = true; setTimeout(() => location.reload(), 0);"
                          " return true")
        self.program.wait_for(lambda: self.program.try_eval(
            "return !window.__oldDocument && document.readyState === 'complete'"),
                              what="the reloaded document")
        self.install_helpers()

    def test_events_reach_only_the_new_documents_listeners(self):
        old = self.program.eval("""
            return [await window.__rawListen('e2e-reload', {kind: 'Any'}, 'old'),
                    await window.__rawListen('e2e-reload', {kind: 'Window', label: 'main'}, 'old')];""")
        self.reload()
        self.assertEqual(self.registry_ids("e2e-reload"), [])
        new = self.program.eval("return await window.__rawListen('e2e-reload', {kind: 'Any'}, 'new')")
        self.assertGreater(new, max(old))  # ids are not reused
        self.program.eval("await window.__WENDRO__.event.emitTo('main', 'e2e-reload', 'after'); return 1")
        self.wait_got(lambda got: got, what="the emit after the reload")
        # The old document's listeners must not hear it: give a late delivery time to come.
        time.sleep(0.5)
        self.assertEqual(self.got(), [{"event": "e2e-reload", "id": new, "payload": "after"}])

    def test_listeners_made_while_the_document_loads_are_kept(self):
        # The hosted application subscribes from its first script, before the document has
        # finished loading; dropping the old document's listeners must not take these.
        self.server.route("/early", EARLY_PAGE)
        self.program.eval("location.href = '/early'; return 1")
        self.program.wait_for_uri(HOSTED + "/early")
        self.program.wait_for(lambda: self.program.try_eval("return window.__early.length") == 2,
                              what="the early listens")
        self.program.eval("await window.__WENDRO__.event.emit('e2e-early', 'x'); return 1")
        self.program.wait_for(lambda: self.program.eval("return window.__earlyGot") == ["x"],
                              what="the emit at the early listener")
        self.request_close()
        self.program.wait_for(lambda: self.program.eval("return window.__earlyClose"),
                              what="the early close-request handler")
        self.assert_stays_open()

    def test_old_documents_close_handler_no_longer_holds_the_close(self):
        self.program.eval("""
            await window.__WENDRO__.window.getCurrentWindow().onCloseRequested(() => {});
            return true;""")
        self.reload()
        self.request_close()
        self.assert_exits_cleanly()


@unittest.skipUnless(DRAG_SOURCE, "the drag source helper is not built")
class DroppedFiles(EventsTestCase):
    """A real drag from another program's window, driven with the X test extension."""

    SOURCE_TITLE = "kestrow e2e drag source"

    def start_source(self, *paths):
        source = subprocess.Popen([DRAG_SOURCE, self.SOURCE_TITLE, *paths],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.stdout.close)
        self.addCleanup(lambda: source.poll() is None and (source.terminate(), source.wait()))
        self.assertEqual(source.stdout.readline().strip(), "ready")
        win = self.program.wait_for(
            lambda: x11("search", "--onlyvisible", "--name", f"^{self.SOURCE_TITLE}$").split(),
            what="the drag source's window")[0]
        return source, win

    def drag(self, source_win, to):
        """Drags from the source's window to `to`, until the page has had drag-enter."""
        drag(source_win, to, lambda: any(t == "drag-enter" for t, _ in
                                         self.program.eval("return window.__got")),
             what="the enter event")

    def main_point(self, dx, dy):
        """A point of window main's page, in screen coordinates."""
        shell = dict(line.partition("=")[::2] for line in
                     x11("getwindowgeometry", "--shell", self.win).splitlines())
        return int(shell["X"]) + dx, int(shell["Y"]) + dy

    def listen_to_drags(self):
        self.program.eval("""
            for (const n of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
              await window.__WENDRO__.event.listen('wendro://' + n, window.__record(n));
            await window.__WENDRO__.webviewWindow.getCurrentWebviewWindow()
                .listen('wendro://drag-drop', window.__record('webview-window drop'));
            return true;""")

    def test_dropped_file_raises_drag_drop_with_its_path(self):
        path = os.path.join(self.program.dir, "stock list ü.csv")
        with open(path, "w") as f:
            f.write("sku;qty\n")
        self.listen_to_drags()
        source, source_win = self.start_source(path)
        target = self.main_point(600, 400)
        self.drag(source_win, target)
        x11("mouseup", 1)
        self.wait_got(lambda got: any(t == "drag-drop" for t, _ in got), what="the drop event")
        source.wait(20)
        # Nothing may follow the drop (a drag-leave would): give a late event time to come.
        time.sleep(0.5)
        events = self.got()
        kinds = [e["event"] for e in events]
        self.assertIn("wendro://drag-enter", kinds)
        self.assertLess(kinds.index("wendro://drag-enter"), kinds.index("wendro://drag-drop"))
        self.assertNotIn("wendro://drag-leave", kinds)
        (enter,) = self.got("drag-enter")
        self.assertEqual(enter["payload"]["paths"], [path])
        (drop,) = self.got("drag-drop")
        self.assertEqual(drop["payload"]["paths"], [path])
        # The drop point, in the page's own coordinates (one device pixel per CSS pixel).
        self.assertAlmostEqual(drop["payload"]["position"]["x"], 600, delta=2)
        self.assertAlmostEqual(drop["payload"]["position"]["y"], 400, delta=2)
        self.assertEqual(self.got("webview-window drop"),
                         [dict(drop, id=self.got("webview-window drop")[0]["id"])])
        self.assertTrue(self.got("drag-over"))
        # The page stays where it was: the file is not opened in window main.
        self.assertTrue(self.program.uri().startswith(HOSTED + "/login"), self.program.uri())

    def test_drag_that_leaves_again_is_not_dropped(self):
        path = os.path.join(self.program.dir, "left.txt")
        open(path, "w").close()
        self.listen_to_drags()
        source, source_win = self.start_source(path)
        self.drag(source_win, self.main_point(500, 300))
        # Back onto the source's own window, where the button is let go.
        self.drag_back(source_win)
        self.wait_got(lambda got: any(t == "drag-leave" for t, _ in got), what="the leave event")
        x11("mouseup", 1)
        source.wait(20)
        # No drop may follow the leave: give a late one time to come.
        time.sleep(0.5)
        kinds = [e["event"] for e in self.got()]
        self.assertNotIn("wendro://drag-drop", kinds)
        self.assertEqual(kinds[-1], "wendro://drag-leave")
        self.assertEqual(self.got("drag-leave")[0]["payload"], None)

    def drag_back(self, source_win):
        shell = dict(line.partition("=")[::2] for line in
                     x11("getwindowgeometry", "--shell", source_win).splitlines())
        to = (int(shell["X"]) + 60, int(shell["Y"]) + 60)
        here = x11("getmouselocation", "--shell")
        cur = dict(line.partition("=")[::2] for line in here.splitlines())
        move_pointer(to, start=(int(cur["X"]), int(cur["Y"])), steps=15)


if __name__ == "__main__":
    unittest.main()
