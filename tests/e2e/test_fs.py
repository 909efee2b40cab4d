"""The file-system plug-in from the hosted page in the real program: files in the
application data directory, what its scope refuses (outside, hidden names, a link that
leads out), bad input, a watch that sees a file the test makes, and a file dropped onto
the window with a real drag and then read."""
import json
import os
import subprocess
import unittest

from harness import HOSTED, HostedServer, Program, drag, ensure_window_manager, window_origin

DRAG_SOURCE = os.environ.get("KESTROW_E2E_DRAG_SOURCE", "")
IDENTIFIER = "com.orlenhaske.kestrowrms"

# `window.__call(cmd, args)`: a raw bridge call that settles as {ok} or {error}.
HELPERS_JS = """
window.__call = (cmd, args, options) => window.__WENDRO_INTERNALS__.invoke(cmd, args, options)
    .then((ok) => ({ok: ok instanceof ArrayBuffer ? Array.from(new Uint8Array(ok)) : ok}),
          (error) => ({error}));
window.__settle = (p) => p.then((ok) => ({ok}), (error) => ({error: String(error)}));
"""


def x11(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


class FsTestCase(unittest.TestCase):
    def prepare(self, program):
        """Called with the program's fresh home before it starts."""

    def setUp(self):
        self.server = HostedServer().start()
        self.program = Program()
        self.prepare(self.program)
        self.program.start()
        self.program.wait_for_uri(HOSTED + "/login", timeout=15)
        self.program.wait_ready()
        self.program.eval(HELPERS_JS + "return true")
        self.app_dir = os.path.join(self.program.dir, "data", IDENTIFIER)
        os.makedirs(self.app_dir, exist_ok=True)
        self.outside = os.path.join(self.program.dir, "outside")
        os.makedirs(self.outside, exist_ok=True)

    def tearDown(self):
        self.program.stop()
        self.server.stop()

    def call(self, cmd, args):
        return self.program.eval(f"return await window.__call({json.dumps(cmd)}, {json.dumps(args)})")


class FilesInTheDataDirectory(FsTestCase):
    def test_write_read_append_rename_remove(self):
        result = self.program.eval("""
            const fs = window.__WENDRO__.fs;
            const baseDir = fs.BaseDirectory.AppData;
            await fs.writeTextFile('notes.txt', 'Kasse 1: 12,50 €\\n', {baseDir});
            await fs.writeTextFile('notes.txt', 'Kasse 2\\n', {baseDir, append: true});
            const text = await fs.readTextFile('notes.txt', {baseDir});
            await fs.writeFile('bin.dat', new Uint8Array([0, 1, 255]), {baseDir});
            const bytes = Array.from(await fs.readFile('bin.dat', {baseDir}));
            await fs.mkdir('reports/2026', {baseDir, recursive: true});
            await fs.rename('notes.txt', 'reports/2026/notes.txt',
                            {oldPathBaseDir: baseDir, newPathBaseDir: baseDir});
            const moved = [await fs.exists('notes.txt', {baseDir}),
                           await fs.exists('reports/2026/notes.txt', {baseDir})];
            await fs.remove('bin.dat', {baseDir});
            const info = await fs.stat('reports/2026/notes.txt', {baseDir});
            const lines = [];
            for await (const line of await fs.readTextFileLines('reports/2026/notes.txt', {baseDir}))
              lines.push(line);
            const file = await fs.open('handle.bin', {baseDir, read: true, write: true, create: true});
            await file.write(new Uint8Array([7, 8, 9]));
            await file.seek(1, fs.SeekMode.Start);
            const buffer = new Uint8Array(8);
            const count = await file.read(buffer);
            await file.close();
            return {text, bytes, moved, size: info.size, mtimeIsDate: info.mtime instanceof Date,
                    lines, count, read: Array.from(buffer.slice(0, count)),
                    dir: await window.__WENDRO__.path.appDataDir(),
                    listing: (await fs.readDir('', {baseDir})).map((e) => e.name).sort()};
        """)
        self.assertEqual(result["text"], "Kasse 1: 12,50 €\nKasse 2\n")
        self.assertEqual(result["bytes"], [0, 1, 255])
        self.assertEqual(result["moved"], [False, True])
        self.assertEqual(result["size"], len("Kasse 1: 12,50 €\nKasse 2\n".encode()))
        self.assertTrue(result["mtimeIsDate"])
        self.assertEqual(result["lines"], ["Kasse 1: 12,50 €", "Kasse 2"])
        self.assertEqual((result["count"], result["read"]), (2, [8, 9]))
        self.assertEqual(result["dir"], self.app_dir)
        self.assertIn("reports", result["listing"])
        with open(os.path.join(self.app_dir, "reports", "2026", "notes.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "Kasse 1: 12,50 €\nKasse 2\n")
        self.assertFalse(os.path.exists(os.path.join(self.app_dir, "bin.dat")))

    def test_scope_refuses_outside_hidden_and_links_that_lead_out(self):
        secret = os.path.join(self.outside, "secret.txt")
        with open(secret, "w") as f:
            f.write("secret")
        os.symlink(secret, os.path.join(self.app_dir, "link-out"))
        os.symlink(self.outside, os.path.join(self.app_dir, "dir-out"))
        os.symlink(os.path.join(self.outside, "made.txt"), os.path.join(self.app_dir, "dangling"))
        target = os.path.join(self.outside, "written.txt")
        result = self.program.eval(f"""
            const fs = window.__WENDRO__.fs;
            const baseDir = fs.BaseDirectory.AppData;
            const s = window.__settle;
            return [
              await s(fs.writeTextFile({json.dumps(target)}, 'x')),
              await s(fs.writeTextFile('.secret', 'x', {{baseDir}})),
              await s(fs.readTextFile('link-out', {{baseDir}})),
              await s(fs.writeTextFile('link-out', 'overwritten', {{baseDir}})),
              await s(fs.readTextFile('dir-out/secret.txt', {{baseDir}})),
              await s(fs.writeTextFile('dangling', 'x', {{baseDir}})),
              await s(fs.writeTextFile('../../outside/up.txt', 'x', {{baseDir}})),
              await s(fs.copyFile('link-out', 'copy.txt',
                                  {{fromPathBaseDir: baseDir, toPathBaseDir: baseDir}})),
            ];""")
        app = self.app_dir
        self.assertEqual([r.get("error") for r in result], [
            f"forbidden path: {target}",
            f"forbidden path: {app}/.secret",
            f"forbidden path: {app}/link-out",
            f"forbidden path: {app}/link-out",
            f"forbidden path: {app}/dir-out/secret.txt",
            f"forbidden path: {app}/dangling",
            f"forbidden path: {self.program.dir}/outside/up.txt",
            f"forbidden path: {app}/link-out",
        ])
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(os.path.join(app, ".secret")))
        self.assertFalse(os.path.exists(os.path.join(self.outside, "made.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.outside, "up.txt")))
        self.assertFalse(os.path.exists(os.path.join(app, "copy.txt")))
        with open(secret) as f:
            self.assertEqual(f.read(), "secret")

    def test_bad_input_gets_clear_errors(self):
        with open(os.path.join(self.app_dir.encode(), b"caf\xe9.txt"), "w") as f:
            f.write("x")
        with open(os.path.join(self.app_dir, "lines.txt"), "w") as f:
            f.write("a\nb\n")
        app = self.app_dir
        opened = self.call("plugin:fs|open", {"path": f"{app}/lines.txt", "options": {"read": True}})
        rid = opened["ok"]
        lines = self.call("plugin:fs|read_text_file_lines", {"path": f"{app}/lines.txt"})["ok"]
        closed = self.call("plugin:fs|open", {"path": f"{app}/lines.txt"})["ok"]
        self.assertEqual(self.call("plugin:resources|close", {"rid": closed}), {"ok": None})
        cases = [
            ("plugin:fs|read_file", {"path": 5},
             "invalid args `path` for command `read_file`: invalid type: integer `5`, "
             "expected a string"),
            ("plugin:fs|read_file", {},
             "invalid args `path` for command `read_file`: command read_file missing required key path"),
            ("plugin:fs|exists", {"path": "x", "options": {"baseDir": "AppData"}},
             "invalid args `baseDir` for command `exists`: invalid type: string \"AppData\", "
             "expected i64"),
            ("plugin:fs|read", {"rid": closed, "len": 4}, f"The resource id {closed} is invalid."),
            ("plugin:fs|read", {"rid": lines, "len": 4}, f"The resource id {lines} is invalid."),
            ("plugin:fs|read", {"rid": rid, "len": -1},
             "invalid args `len` for command `read`: invalid value: integer `-1`, expected u32"),
            ("plugin:fs|seek", {"rid": rid, "offset": -5, "whence": 0},
             "Invalid argument (os error 22)"),
            ("plugin:fs|truncate", {"path": f"{app}/lines.txt", "len": -3},
             "invalid args `len` for command `truncate`: invalid value: integer `-3`, expected u64"),
            ("plugin:fs|write_text_file", {"path": f"{app}/nul\u0000.txt", "data": "x"},
             "paths must not contain NUL bytes"),
            ("plugin:fs|read_text_file_lines_next", {"rid": rid},
             f"The resource id {rid} is invalid."),
            ("plugin:fs|scope-app-index", {}, "Command scope-app-index not found"),
        ]
        for cmd, args, error in cases:
            self.assertEqual(self.call(cmd, args), {"error": error}, (cmd, args))
        # A 1 GB read answers what the file holds.
        self.assertEqual(self.call("plugin:fs|read", {"rid": rid, "len": 1 << 30}),
                         {"ok": list(b"a\nb\n")})
        listing = self.call("plugin:fs|read_dir", {"path": app})["ok"]
        self.assertIn("caf\ufffd.txt", [e["name"] for e in listing])
        self.assertFalse([n for n in os.listdir(app) if n.startswith("nul")])
        self.assertIsNone(self.program.proc.poll())

    def test_watch_sees_a_file_the_test_creates(self):
        self.program.eval("""
            window.__changes = [];
            window.__unwatch = await window.__WENDRO__.fs.watch(
                '', (e) => window.__changes.push(e),
                {baseDir: window.__WENDRO__.fs.BaseDirectory.AppData, recursive: true, delayMs: 100});
            return true;""")
        inbox = os.path.join(self.app_dir, "inbox")
        os.makedirs(inbox)
        # The recursive watch takes in a new folder when it sees it: a file made in it before
        # that would go unseen.
        self.program.wait_for(lambda: any(
            c["type"] == "create" and inbox in c["paths"]
            for c in self.program.eval("return window.__changes")),
            timeout=20, what="the new folder's create event")
        with open(os.path.join(self.app_dir, "inbox", "order.json"), "w") as f:
            f.write("{}")
        with open(os.path.join(self.app_dir, ".hidden"), "w") as f:
            f.write("x")
        created = os.path.join(self.app_dir, "inbox", "order.json")
        self.program.wait_for(lambda: any(
            c["type"] == "create" and created in c["paths"]
            for c in self.program.eval("return window.__changes")),
            timeout=20, what="the create event")
        changes = self.program.eval("return window.__changes")
        self.assertFalse([c for c in changes if any(".hidden" in p for p in c["paths"])], changes)
        self.assertEqual(self.program.eval("await window.__unwatch(); return 1"), 1)
        self.assertEqual(self.program.eval("return await window.__settle(window.__unwatch())")["error"]
                         .startswith("The resource id"), True)


class Desktop(FsTestCase):
    def prepare(self, program):
        os.makedirs(os.path.join(program.dir, "config"))
        os.makedirs(os.path.join(program.dir, "Schreibtisch"))
        with open(os.path.join(program.dir, "config", "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Schreibtisch"\n')

    def test_the_desktop_from_user_dirs_is_in_the_scope(self):
        desk = os.path.join(self.program.dir, "Schreibtisch")
        result = self.program.eval("""
            const fs = window.__WENDRO__.fs;
            const baseDir = fs.BaseDirectory.Desktop;
            const s = window.__settle;
            return [await window.__WENDRO__.path.desktopDir(),
                    await s(fs.writeTextFile('Bericht.csv', 'a;b\\n', {baseDir})),
                    await s(fs.writeTextFile('.versteckt', 'x', {baseDir})),
                    await s(fs.writeTextFile('../home-file.txt', 'x', {baseDir}))];""")
        self.assertEqual(result, [desk, {"ok": None}, {"error": f"forbidden path: {desk}/.versteckt"},
                                  {"error": f"forbidden path: {self.program.dir}/home-file.txt"}])
        with open(os.path.join(desk, "Bericht.csv")) as f:
            self.assertEqual(f.read(), "a;b\n")
        self.assertFalse(os.path.exists(os.path.join(self.program.dir, "home-file.txt")))


@unittest.skipUnless(DRAG_SOURCE, "the drag source helper is not built")
class DroppedFile(FsTestCase):
    SOURCE_TITLE = "kestrow e2e drag source"

    def setUp(self):
        ensure_window_manager()
        super().setUp()
        self.win = self.program.wait_for(self.program.window_id, what="window main")

    def test_a_dropped_file_can_be_read_and_its_neighbour_cannot(self):
        dropped = os.path.join(self.outside, "stock ü.csv")
        with open(dropped, "w") as f:
            f.write("sku;qty\n1;2\n")
        neighbour = os.path.join(self.outside, "other.csv")
        open(neighbour, "w").close()
        before = self.program.eval(
            f"return await window.__settle(window.__WENDRO__.fs.readTextFile({json.dumps(dropped)}))")
        self.assertEqual(before, {"error": f"forbidden path: {dropped}"})

        source = subprocess.Popen([DRAG_SOURCE, self.SOURCE_TITLE, dropped],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.stdout.close)
        self.addCleanup(lambda: source.poll() is None and (source.terminate(), source.wait()))
        self.assertEqual(source.stdout.readline().strip(), "ready")
        source_win = self.program.wait_for(
            lambda: x11("search", "--onlyvisible", "--name", f"^{self.SOURCE_TITLE}$").split(),
            what="the drag source's window")[0]
        self.program.eval("""
            window.__entered = false;
            window.__dropped = [];
            await window.__WENDRO__.event.listen('wendro://drag-enter',
                                                 () => { window.__entered = true; });
            await window.__WENDRO__.event.listen('wendro://drag-drop',
                                                 (e) => window.__dropped.push(e.payload.paths));
            return true;""")
        x, y = window_origin(self.win)
        drag(source_win, (x + 600, y + 400), lambda: self.program.eval("return window.__entered"),
             what="the drag to enter window main")
        x11("mouseup", 1)
        self.program.wait_for(lambda: self.program.eval("return window.__dropped.length"),
                              timeout=20, what="the drop")
        source.wait(20)
        after = self.program.eval(f"""
            const fs = window.__WENDRO__.fs;
            return [await window.__settle(fs.readTextFile({json.dumps(dropped)})),
                    await window.__settle(fs.readTextFile({json.dumps(neighbour)}))];""")
        self.assertEqual(after, [{"ok": "sku;qty\n1;2\n"}, {"error": f"forbidden path: {neighbour}"}])


if __name__ == "__main__":
    unittest.main()
