"""A second launch hands over to the running program over the session bus and ends with
status 0 without a window; the running program brings window main forward."""
import os
import signal
import subprocess
import time
import unittest

import harness
from harness import Program, start_private_bus


def map_state(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return None


def kestrow_windows():
    """The program's top-level windows. xdotool's name search ignores letter case, so it
    also finds GDK's hidden leader window, which is named after the executable."""
    found = subprocess.run(["xdotool", "search", "--name", "KESTROW"], capture_output=True,
                           text=True).stdout.split()
    return [w for w in found
            if "KESTROW" in subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                           text=True).stdout]


def main_window():
    windows = kestrow_windows()
    return windows[0] if len(windows) == 1 else None


class SecondLaunch(unittest.TestCase):
    def setUp(self):
        harness.ensure_window_manager()
        # A bus of this test's own, so that no other program on the display's session
        # bus takes part in the hand-over.
        self.bus_address, self.bus_pid = start_private_bus()
        self.program = Program(env={"DBUS_SESSION_BUS_ADDRESS": self.bus_address}).start()
        self.win = self.program.wait_for(main_window, what="window main")
        self.program.wait_for(lambda: map_state(self.win) == "IsViewable", what="main shown")

    def tearDown(self):
        self.program.stop()
        os.kill(self.bus_pid, signal.SIGTERM)

    def second_launch(self, args=(), env_update=None):
        env = dict(os.environ)
        env.update({
            "HOME": self.program.dir,
            "XDG_DATA_HOME": os.path.join(self.program.dir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.program.dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.program.dir, "cache"),
            "KESTROW_E2E_CONTROL": os.path.join(self.program.dir, "second.sock"),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        })
        env.update(env_update or {})
        started = time.time()
        result = subprocess.run([self.program.program, *args], env=env, capture_output=True,
                                text=True, timeout=60, stdin=subprocess.DEVNULL)
        return result, time.time() - started

    def test_minimized_main_is_restored_and_the_second_launch_ends(self):
        subprocess.run(["xdotool", "windowminimize", self.win], check=True)
        self.program.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in harness.x11_window_state(self.win),
                              what="main minimized")

        result, took = self.second_launch(["--autostarted", "extra", "args"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(took, 30.0)
        # It opened no window of its own and never reached the event loop.
        self.assertFalse(os.path.exists(os.path.join(self.program.dir, "second.sock")))
        self.assertEqual(kestrow_windows(), [self.win])

        self.program.wait_for(
            lambda: "_NET_WM_STATE_HIDDEN" not in harness.x11_window_state(self.win)
            and map_state(self.win) == "IsViewable", what="main restored")
        # The first instance is unaffected otherwise and still answers.
        self.assertIsNone(self.program.proc.poll())
        self.assertTrue(self.program.uri())

    def test_main_behind_another_window_is_raised_and_focused(self):
        other = subprocess.Popen(["xmessage", "-title", "cover", "-geometry", "300x100+0+0", "cover"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def cover_active():
                ids = subprocess.run(["xdotool", "search", "--name", "^cover$"],
                                     capture_output=True, text=True).stdout.split()
                if not ids:
                    return False
                subprocess.run(["xdotool", "windowactivate", ids[0]], capture_output=True)
                active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                        text=True).stdout.strip()
                return active == ids[0]
            self.program.wait_for(cover_active, what="another window in front")

            result, _ = self.second_launch()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.program.wait_for(
                lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                       text=True).stdout.strip() == self.win,
                what="main focused")
        finally:
            other.terminate()
            other.wait()

    def test_second_launch_sets_up_the_log_file_before_handing_over(self):
        data = os.path.join(self.program.dir, "second-data")
        result, _ = self.second_launch(env_update={"XDG_DATA_HOME": data})
        self.assertEqual(result.returncode, 0, result.stderr)
        log = os.path.join(data, "com.orlenhaske.kestrowrms", "logs", "Kestrow RMS.log")
        self.assertTrue(os.path.isfile(log))
        self.assertEqual(os.path.getsize(log), 0)

    def test_second_launch_moves_no_web_data(self):
        """The one-time move of the web view's stores into their own directory is work of the
        instance that goes on: a launch that hands over leaves the data folder alone."""
        data = os.path.join(self.program.dir, "second-data")
        app_data = os.path.join(data, "com.orlenhaske.kestrowrms")
        os.makedirs(app_data)
        store = os.path.join(app_data, "cookies.sqlite")
        with open(store, "w") as f:
            f.write("an earlier version's cookies")
        result, _ = self.second_launch(env_update={"XDG_DATA_HOME": data})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(store))
        self.assertFalse(os.path.exists(os.path.join(app_data, "webview")))

    def test_second_launch_whose_context_build_fails_hands_nothing_over(self):
        subprocess.run(["xdotool", "windowminimize", self.win], check=True)
        self.program.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in harness.x11_window_state(self.win),
                              what="main minimized")
        env = dict(os.environ, HOME=self.program.dir,
                   XDG_DATA_HOME=os.path.join(self.program.dir, "badhost-data"),
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        result = subprocess.run([os.environ["KESTROW_BADHOST_PROGRAM"]], env=env,
                                capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertEqual(result.stderr.strip().splitlines()[-1],
                         "the generated Wendro `Context` panicked during creation")
        # It set nothing up (no log file) and the running instance was not called.
        self.assertFalse(os.path.exists(os.path.join(self.program.dir, "badhost-data")))
        time.sleep(1.0)
        self.assertIn("_NET_WM_STATE_HIDDEN", harness.x11_window_state(self.win))
        self.assertIsNone(self.program.proc.poll())

    def test_next_launch_owns_the_name_once_the_first_has_ended(self):
        self.program.stop()
        third = Program(env={"DBUS_SESSION_BUS_ADDRESS": self.bus_address}).start()
        try:
            self.assertIsNone(third.proc.poll())
            self.assertTrue(third.wait_for(main_window, what="the new instance's window"))
        finally:
            third.stop()


class WithoutSessionBus(unittest.TestCase):
    def test_two_launches_run_independently(self):
        harness.ensure_window_manager()
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        first = Program(env=env).start()
        second = None
        try:
            second = Program(env=env).start()
            self.assertIsNone(first.proc.poll())
            self.assertIsNone(second.proc.poll())
            self.assertTrue(first.uri())
            self.assertTrue(second.uri())
        finally:
            first.stop()
            if second:
                second.stop()


if __name__ == "__main__":
    unittest.main()
