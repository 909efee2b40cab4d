"""The program opens window main on the start page, checks the hosted application and
leads the window to its login page, or to the offline page when it does not answer."""
import subprocess
import time
import unittest

from harness import HOSTED, HostedServer, Program, libraries_named


class StartPageLeadsOn(unittest.TestCase):
    def setUp(self):
        self.server = HostedServer().start()
        self.program = Program().start()

    def tearDown(self):
        self.program.stop()
        self.server.stop()

    def test_start_page_first_then_login_after_the_splash(self):
        self.assertEqual(self.program.uri(), "wendro://localhost/index.html")
        self.program.wait_for(lambda: self.program.try_eval("return document.title") == "Kestrow RMS",
                              what="the start page's title")
        origin = self.program.eval("return performance.timeOrigin")
        self.program.wait_for_uri(HOSTED + "/login?app=desktop", timeout=15)
        heads = self.server.find("HEAD", "/login?app=desktop")
        self.assertEqual(len(heads), 1, self.server.requests)
        self.assertGreaterEqual(heads[0][2] - origin, 3500.0)

    def test_libraries_for_requests_and_updates_wait_for_their_first_use(self):
        # HTTP requests, update signatures and update packages load their libraries when
        # first needed; none of them is on the road to the start page's first paint.
        painted = """return performance.getEntriesByName('first-contentful-paint').length > 0
                     && location.href === 'wendro://localhost/index.html'"""
        self.program.wait_for(lambda: self.program.try_eval(painted), what="the start page's paint")
        self.assertEqual(libraries_named(self.program.proc.pid, "libcurl", "libsodium",
                                         "libarchive"), [])

    def test_window_main_as_configured(self):
        win = self.program.wait_for(self.program.window_id, what="window")
        name = subprocess.run(["xdotool", "getwindowname", win], capture_output=True,
                              text=True).stdout.rstrip("\n")
        self.assertEqual(name, "  KESTROW \u2022 BETA")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", win], capture_output=True,
                                  text=True).stdout
        self.assertIn("Geometry: 1280x800", geometry)


class OfflineWhenUnreachable(unittest.TestCase):
    def test_offline_page_then_retry_reaches_login(self):
        program = Program().start()
        server = None
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            server = HostedServer().start()
            program.eval("""
                const retry = [...document.querySelectorAll('button')]
                    .find(b => /retry/i.test(b.textContent));
                retry.click();
                return true;""")
            program.wait_for_uri(HOSTED + "/login?app=desktop", timeout=20)
        finally:
            program.stop()
            if server:
                server.stop()

    def test_exit_closes_the_window_and_ends_the_program(self):
        program = Program().start()
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            program.eval_ending("document.getElementById('exit-btn').click(); return true")
            self.assertEqual(program.proc.wait(15), 0)
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main()
