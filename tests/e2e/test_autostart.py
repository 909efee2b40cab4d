"""Start at login from the hosted page: the entry file in $HOME/.config/autostart."""
import os
import unittest

from harness import HOSTED, HostedServer, Program

# Runs one autostart call and returns its answer or its rejection.
CALL_JS = """
try { return {ok: (await window.__WENDRO__.autostart.%s()) ?? null}; }
catch (e) { return {error: String(e)}; }
"""


class Autostart(unittest.TestCase):
    def setUp(self):
        self.server = HostedServer().start()
        self.addCleanup(self.server.stop)

    def start(self, env=None):
        program = Program(env=env).start()
        self.addCleanup(program.stop)
        program.wait_for_uri(HOSTED + "/login", timeout=20)
        program.wait_ready()
        return program

    def call(self, program, name):
        return program.eval(CALL_JS % name)

    def test_enable_is_enabled_disable(self):
        program = self.start()
        entry = os.path.join(program.dir, ".config", "autostart", "Kestrow RMS.desktop")
        # Only the autostart directory itself is created: without .config the call fails.
        self.assertEqual(self.call(program, "enable"),
                         {"error": "No such file or directory (os error 2)"})
        self.assertFalse(os.path.exists(os.path.join(program.dir, ".config")))

        os.makedirs(os.path.join(program.dir, ".config"))
        self.assertEqual(self.call(program, "isEnabled"), {"ok": False})
        self.assertEqual(self.call(program, "enable"), {"ok": None})
        self.assertEqual(self.call(program, "isEnabled"), {"ok": True})
        with open(entry, encoding="utf-8") as f:
            content = f.read()
        self.assertEqual(content,
                         "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kestrow RMS\n"
                         "Comment=Kestrow RMSstartup script\n"
                         f"Exec={os.path.realpath(program.program)} --autostarted\n"
                         "StartupNotify=false\nTerminal=false")

        self.assertEqual(self.call(program, "disable"), {"ok": None})
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(self.call(program, "isEnabled"), {"ok": False})
        self.assertEqual(self.call(program, "disable"), {"ok": None})

    def test_appimage_path_with_a_space_is_quoted(self):
        program = self.start(env={"APPIMAGE": "/opt/Kestrow RMS/Kestrow RMS.AppImage"})
        os.makedirs(os.path.join(program.dir, ".config"))
        self.assertEqual(self.call(program, "enable"), {"ok": None})
        with open(os.path.join(program.dir, ".config", "autostart", "Kestrow RMS.desktop")) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[5], 'Exec="/opt/Kestrow RMS/Kestrow RMS.AppImage" --autostarted')


if __name__ == "__main__":
    unittest.main()
